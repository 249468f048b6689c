// close ends the process with status 0 at once: nothing after it runs.
close("ignored");
throw new Error("close returned");
