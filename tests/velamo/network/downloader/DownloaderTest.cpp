/*
 * Drives real transfers from loopback servers and checks what the downloader reports, what it
 * leaves on disk and, where it matters, which requests reached the server. Most tests plant files
 * in the test's own folder, run one task to its end with downloadFile, then compare the recorded
 * Outcome with the files and the server's log. The resume tests write a partial body with its
 * record beside the destination first, under the `.tmp` suffix, and the log then tells a continued
 * transfer from a fresh one. The teardown and admission tests pump the scheduler themselves,
 * because they look at tasks that are still waiting or running.
 */
#include "DownloaderFixture.h"

#include "network/ResumeFile.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/FileSync.h"
#include "shim/transfer/TransferDefaults.h"
#include "support/SmallTmpfs.h"
#include "velamo/network/http/StallingServer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <ostream>

using velamo::network::Downloader;
using velamo::network::ResumeFile;
using velamo::network::ResumeInfo;

namespace velamo_test {

// The `out` folder does not exist beforehand, so the downloader has to create it. The request also
// passes through a redirect before the body arrives.
TEST_F(DownloaderTest, FileTaskLandsAtItsPathWithProgressAndNoResumeFileLeft) {
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/redirect/medium.bin"), path("out/medium.bin"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_EQ(outcome.storagePath, path("out/medium.bin"));
    EXPECT_TRUE(readFile(path("out/medium.bin")) == s_medium);
    EXPECT_FALSE(fileExists(path("out/medium.bin.tmp")));
    EXPECT_GT(progressReports, 0);
    // The last report must account for the whole body, 524,288 bytes.
    EXPECT_EQ(lastProgressTotal, int64_t(s_medium.size()));
}

// A 404 page counts as a success here, whereas a file task given the same status ends in an error,
// as FileTaskFailure checks.
TEST_F(DownloaderTest, DataTasksDeliverAnyStatusBodyAsSuccess) {
    auto downloader = makeDownloader();
    downloader->createDownloadDataTask(s_nginx->url("/small.bin"), "ok");
    downloader->createDownloadDataTask(s_faults->url("/status/404"), "missing");
    downloader->createDownloadDataTask(s_nginx->url("/empty.bin"), "empty");
    ASSERT_TRUE(pumpUntil([&]() { return outcomes.size() == 3; }));
    // The three tasks may finish in any order, so the outcomes are looked up by identifier.
    std::map<std::string, Outcome> byId;
    for (const Outcome& o : outcomes) {
        byId[o.identifier] = o;
    }
    EXPECT_EQ(byId["ok"].kind, Outcome::Kind::DataSuccess);
    EXPECT_TRUE(byId["ok"].data == s_small);
    EXPECT_EQ(byId["missing"].kind, Outcome::Kind::DataSuccess);
    EXPECT_EQ(byId["missing"].data, "status page\n");
    EXPECT_EQ(byId["empty"].kind, Outcome::Kind::DataSuccess);
    EXPECT_EQ(byId["empty"].data, "");
}

// Nothing pumps the scheduler in this test, so an outcome can be present only if the callback ran
// within the create call itself.
TEST_F(DownloaderTest, RejectedArgumentsAndAZeroCapReportMinusOneInsideTheCall) {
    auto downloader = makeDownloader();
    EXPECT_EQ(downloader->createDownloadFileTask("", path("a"), "a"), nullptr);
    EXPECT_EQ(downloader->createDownloadFileTask(s_nginx->url("/small.bin"), "", "b"), nullptr);
    EXPECT_EQ(downloader->createDownloadDataTask("", "c"), nullptr);
    // The second downloader records into the same fixture, so its rejection becomes the fourth
    // outcome. The URL is valid, which leaves the cap of 0 as the reason.
    auto capped = makeDownloader(0);
    EXPECT_EQ(capped->createDownloadDataTask(s_nginx->url("/small.bin"), "d"), nullptr);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].errorStr, "URL or storage path is empty.");
    // The error still carries the storage path the caller gave, even though the URL was the empty
    // argument.
    EXPECT_EQ(outcomes[0].storagePath, path("a"));
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.errorCode, velamo::network::DOWNLOAD_BAD_ARGUMENTS) << o.identifier;
        EXPECT_EQ(o.errorCodeInternal, 0);
    }
}

// One way for a file task to fail. The internal code is 0 when the server answered with an error
// status, and libcurl's own code when the transfer itself broke.
struct FailureCase {
    const char* name;
    const char* path; // on the fault server
    uint32_t timeout;
    int errorCode;
    int errorCodeInternal;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FileTaskFailure : public DownloaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileTaskFailure, EndsInOneErrorAndLeavesTheDestinationAlone) {
    const FailureCase& c = GetParam();
    // An earlier file at the destination shows that a failed download neither truncates nor
    // removes it.
    writeFile(path("dest"), "previous");
    auto downloader = makeDownloader(6, c.timeout);
    const Outcome outcome = downloadFile(*downloader, s_faults->url(c.path), path("dest"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::Error);
    EXPECT_EQ(outcome.errorCode, c.errorCode) << outcome.errorStr;
    EXPECT_EQ(outcome.errorCodeInternal, c.errorCodeInternal) << outcome.errorStr;
    EXPECT_EQ(readFile(path("dest")), "previous");
    // The rows with internal code 0 are the status ones. "/status/" is 8 characters long, so
    // substr(8) turns "/status/404" into "404" for the expected text.
    if (c.errorCodeInternal == 0) {
        EXPECT_EQ(outcome.errorStr, "Downloader: Failed to download " + s_faults->url(c.path) +
                                        " with status code (" + std::string(c.path).substr(8) + ")");
    }
}

// 18 is libcurl's code for a transfer that ended short of its announced length. The time-out is 1
// s in the stalled row alone; 45 s elsewhere keeps it from being the cause. The row names become
// test names, so they may hold only letters, digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(
    Table, FileTaskFailure,
    ::testing::Values(FailureCase{"status404", "/status/404", 45, -3, 0},
                      FailureCase{"status500", "/status/500", 45, -3, 0},
                      FailureCase{"droppedMidBody", "/drop/5000", 45, -3, 18},
                      // Silent after 1000 bytes: the idle time-out of 1 s ends it (libcurl code 28).
                      FailureCase{"stalled", "/stall/1000", 1, -3, 28}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The whole transfer takes about 4 s, twice the time-out, so a limit on total time would end it
// early where a limit on silence does not.
TEST_F(DownloaderTest, ASlowButMovingTransferOutlivesTheIdleTimeOut) {
    // nginx's rate limit sends in bursts about a second apart: an idle limit of 2 s is never reached.
    auto downloader = makeDownloader(6, 2);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/slow/medium.bin"), path("slow.bin"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(path("slow.bin")) == s_medium);
    // Not a timing assertion on the downloader: it shows the case tested what it claims.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// 20,000 bytes at once, then silence: the idle time-out counts from the last byte, not from a speed
// averaged over seconds (which fired at ~7.5 s here).
TEST_F(DownloaderTest, IdleTimeOutAfterABurstCountsFromTheLastByte) {
    auto downloader = makeDownloader(6, 2);
    // The clock starts before the request, so the wait measured includes connecting and the burst.
    // The last byte comes after this point, which is why 2000 ms is a firm lower bound.
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = downloadFile(*downloader, s_faults->url("/stall/20000"), path("burst.bin"));
    const long waited =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(outcome.kind, Outcome::Kind::Error);
    EXPECT_EQ(outcome.errorCodeInternal, 28) << outcome.errorStr;
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 3000) << "ms: the error came a second or more after the time-out";
}

// The limit every transfer path shares: a chain at the limit is followed, one more redirect fails.
TEST_F(DownloaderTest, RedirectsAreFollowedUpToTheSharedLimit) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    // Read from the shared constant, so the two chains move with it: one of exactly that many
    // redirects, and one with a single redirect more.
    const long limit = shim::TransferDefaults::kMaxRedirects;
    auto downloader = makeDownloader();
    const Outcome at = downloadFile(*downloader, stalling->url("/redirect/" + std::to_string(limit)), path("at.txt"));
    EXPECT_EQ(at.kind, Outcome::Kind::FileSuccess) << at.errorStr;
    EXPECT_EQ(readFile(path("at.txt")), "hello redirect");
    const Outcome past =
        downloadFile(*downloader, stalling->url("/redirect/" + std::to_string(limit + 1)), path("past.txt"));
    EXPECT_EQ(past.kind, Outcome::Kind::Error);
    EXPECT_EQ(past.errorCode, velamo::network::DOWNLOAD_TRANSFER_FAILED);
    EXPECT_EQ(past.errorCodeInternal, CURLE_TOO_MANY_REDIRECTS) << past.errorStr;
}

TEST_F(DownloaderTest, AHeaderWithALineBreakOrNulFailsTheTaskUnsent) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    // The start-up probe's connection is in the log already.
    const size_t before = stalling->log().size();
    auto downloader = makeDownloader();
    // The NUL case passes an explicit length of 3, since building the string from the bare literal
    // would stop at the NUL and give the harmless value "a".
    const std::map<std::string, std::map<std::string, std::string>> cases = {
        {"crlf-value", {{"X-Bad", "a\r\nInjected: 1"}}},
        {"lf-name", {{"X-Bad\nInjected", "1"}}},
        {"nul-value", {{"X-Bad", std::string("a\0b", 3)}}},
    };
    for (const auto& [name, headers] : cases) {
        const Outcome outcome = downloadFile(*downloader, stalling->url("/hello/unsafe"), path(name), headers);
        EXPECT_EQ(outcome.kind, Outcome::Kind::Error) << name;
        EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_TRANSFER_FAILED) << name;
        EXPECT_EQ(outcome.errorCodeInternal, CURLE_BAD_FUNCTION_ARGUMENT) << name;
        // One text fits the three cases because the reported name stops at the break:
        // "X-Bad\nInjected" is named as "X-Bad".
        EXPECT_EQ(outcome.errorStr, "Downloader: request header \"X-Bad\" holds a line break or NUL") << name;
        EXPECT_FALSE(fileExists(path(name)));
    }
    // An unchanged log means that no request went out, not even one with the header dropped.
    EXPECT_EQ(stalling->log().size(), before);
}

TEST_F(DownloaderTest, ARenameThatFailsGivesMinusTwoAndKeepsTheDirectoryInTheWay) {
    // Root may write anywhere, so a directory at the destination makes the move fail.
    ASSERT_EQ(::mkdir(path("dest").c_str(), 0755), 0);
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/small.bin"), path("dest"));
    EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_FILE_FAILED) << outcome.errorStr;
    // EISDIR is what rename gives when a file is moved onto a directory, so the download got as
    // far as its last step.
    EXPECT_EQ(outcome.errorCodeInternal, EISDIR);
    struct stat st {};
    EXPECT_TRUE(::stat(path("dest").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A device that fails the flush of a finished body: the task fails and the earlier file keeps its
// place, with no partial body left to resume from.
TEST_F(DownloaderTest, AFinishedBodyWhoseFlushFailsIsAnErrorAndNeverTakesItsName) {
    ASSERT_TRUE(writeFile(path("kept.bin"), "the earlier version"));
    auto downloader = makeDownloader();
    // The injected error stays on until it is set back to 0, so it is cleared straight after the
    // download, before the checks and before later syncs in this process. Nothing in between can
    // return early, because downloadFile uses EXPECT and not ASSERT.
    shim::injectSyncError(EIO);
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/small.bin"), path("kept.bin"));
    shim::injectSyncError(0);
    EXPECT_EQ(outcome.kind, Outcome::Kind::Error);
    EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_FILE_FAILED) << outcome.errorStr;
    EXPECT_EQ(outcome.errorCodeInternal, EIO);
    EXPECT_EQ(readFile(path("kept.bin")), "the earlier version");
    EXPECT_FALSE(fileExists(path("kept.bin.tmp")));
}

TEST_F(DownloaderTest, ADestinationThatIsNotARegularFileIsNeverReplaced) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    // The link points at a path that does not exist. Writing through it would create that file,
    // and renaming over it would replace the link.
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("link").c_str()), 0);
    auto downloader = makeDownloader();
    for (const char* name : {"pipe", "link"}) {
        const Outcome outcome = downloadFile(*downloader, s_nginx->url("/small.bin"), path(name));
        EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_FILE_FAILED) << name << ": " << outcome.errorStr;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and fail on the missing target.
        EXPECT_TRUE(::lstat(path(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) << name << " was replaced";
    }
}

// Something other than a file where the partial body goes (a link planted by anyone who may write
// the folder, a folder, a FIFO): the task fails, nothing is written through it, and it stays.
TEST_F(DownloaderTest, AResumePathThatIsNotARegularFileIsRefusedAndNeverWrittenThrough) {
    ASSERT_TRUE(writeFile(path("outside.txt"), "untouched"));
    // Four obstacles stand at the partial body's path: a link to a real file, a link to nothing, a
    // folder and a FIFO. The dangling link matters because an ordinary creating open would follow
    // it and make missing.txt, which the last check rules out. Opening a FIFO for writing can
    // block until a reader appears, so that row would also show up as a hang.
    ASSERT_EQ(::symlink(path("outside.txt").c_str(), path("link.bin.tmp").c_str()), 0);
    ASSERT_EQ(::symlink(path("missing.txt").c_str(), path("dangling.bin.tmp").c_str()), 0);
    ASSERT_EQ(::mkdir(path("folder.bin.tmp").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(path("fifo.bin.tmp").c_str(), 0644), 0);
    auto downloader = makeDownloader();
    for (const char* name : {"link.bin", "dangling.bin", "folder.bin", "fifo.bin"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = downloadFile(*downloader, s_nginx->url("/small.bin"), path(name));
        EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_FILE_FAILED) << outcome.errorStr;
        EXPECT_FALSE(fileExists(path(name)));
        struct stat st {};
        EXPECT_TRUE(::lstat(path(std::string(name) + ".tmp").c_str(), &st) == 0 && !S_ISREG(st.st_mode));
    }
    EXPECT_EQ(readFile(path("outside.txt")), "untouched");
    EXPECT_FALSE(fileExists(path("missing.txt")));
}

// The two routes differ in when the shortage can be known: from the announced length before the
// body is written, or only once a write fails.
struct DiskFullCase {
    const char* name;
    // On the fault server: 3 MB, with or without a Content-Length.
    const char* route;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public DownloaderTest, public ::testing::WithParamInterface<DiskFullCase> {};

// A body larger than a 1 MiB file system: the task fails with ENOSPC and keeps no partial body, so
// the room is there for the next download.
TEST_P(DiskFull, ABodyLargerThanTheFreeSpaceFailsAndKeepsNoPartialBody) {
    const std::string fs = path("fs");
    ASSERT_EQ(::mkdir(fs.c_str(), 0755), 0);
    // The checks inside the callback print to stderr and collect into `passed`, and the outcome
    // reaches the test as the status, where 0 means that they held.
    const int status = runOnSmallTmpfs(
        fs, 64,
        [this, &fs]() {
            auto downloader = makeDownloader();
            const Outcome big = downloadFile(*downloader, s_faults->url(GetParam().route), fs + "/big.bin");
            bool passed = true;
            if (big.errorCode != velamo::network::DOWNLOAD_FILE_FAILED || big.errorCodeInternal != ENOSPC) {
                fprintf(stderr, "big: %d, %d, %s\n", big.errorCode, big.errorCodeInternal, big.errorStr.c_str());
                passed = false;
            }
            if (fileExists(fs + "/big.bin.tmp") || fileExists(fs + "/big.bin")) {
                fprintf(stderr, "a partial body was kept\n");
                passed = false;
            }
            // The second body is 524,288 bytes on a file system of 1,048,576. It fits only if the
            // space the first download filled has been given back.
            const Outcome next = downloadFile(*downloader, s_nginx->url("/medium.bin"), fs + "/medium.bin");
            if (next.kind != Outcome::Kind::FileSuccess || readFile(fs + "/medium.bin") != s_medium) {
                fprintf(stderr, "next: %s\n", next.errorStr.c_str());
                passed = false;
            }
            return passed;
        },
        1024);
    // Some machines do not let a user namespace mount a tmpfs, and that says nothing about the
    // downloader, so the test is skipped.
    if (status == kSmallTmpfsRefused) {
        GTEST_SKIP() << "a tmpfs in a user namespace is not allowed here (unshare -rm)";
    }
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DiskFull,
                         ::testing::Values(DiskFullCase{"announcedLength", "/sized/3000000"},
                                           DiskFullCase{"noLength", "/unsized/3000000"}),
                         [](const ::testing::TestParamInfo<DiskFullCase>& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, ARelativeStoragePathUsesDocumentsForBothFiles) {
    // The Documents directory is a process-wide setting, so the old value is kept and put back
    // before the checks run.
    const std::string previous = shim::documentsDirectory();
    shim::setDocumentsDirectory(path("docs"));
    auto downloader = makeDownloader();
    // An interrupted earlier transfer beside the Documents destination is what gets resumed.
    writeResumeFile(path("docs/sub/rel.bin.tmp"), s_small.substr(0, 1000),
                    {s_nginx->url("/small.bin"), nginxEtag(s_root->path() + "/small.bin"), int64_t(s_small.size())});
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/small.bin"), "sub/rel.bin");
    shim::setDocumentsDirectory(previous);
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(path("docs/sub/rel.bin")) == s_small);
    EXPECT_FALSE(fileExists(path("docs/sub/rel.bin.tmp")));
    // The range starts at 1000, the length of the planted prefix. This shows that the partial file
    // was looked for under Documents too, not under the working directory.
    EXPECT_NE(s_nginx->accessLog().find("/small.bin 206 bytes=1000-"), std::string::npos);
}

// ---- resume ---------------------------------------------------------------------------------------

TEST_F(DownloaderTest, AValidPrefixIsResumedWithARangeRequest) {
    writeResumeFile(path("m.bin.tmp"), s_medium.substr(0, 200000),
                    {s_nginx->url("/medium.bin"), nginxEtag(s_root->path() + "/medium.bin"), int64_t(s_medium.size())});
    // The planted record agrees with the server on URL, ETag and total length, and the task has no
    // extra headers. The ResumeRefused rows below each upset one of these conditions.
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_nginx->url("/medium.bin"), path("m.bin"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(path("m.bin")) == s_medium);
    // The right contents alone would not prove a resume, since a full download gives the same
    // file. The 206 status and the offset of 200,000 do.
    EXPECT_NE(s_nginx->accessLog().find("/medium.bin 206 bytes=200000-"), std::string::npos);
}

// What is wrong with the partial file or the task. Without a validator the file is a bare prefix
// with no record at all, and then `staleValidator` and `otherUrl` have no effect.
struct FreshStartCase {
    const char* name;
    bool withValidator;
    bool staleValidator;
    bool otherUrl;
    bool withHeaders;
};

void PrintTo(const FreshStartCase& c, std::ostream* os) { *os << c.name; }

class ResumeRefused : public DownloaderTest, public ::testing::WithParamInterface<FreshStartCase> {};

// The prefix is garbage: had it been stitched on, the file would differ.
TEST_P(ResumeRefused, StartsFromZeroAndGetsTheWholeFile) {
    const FreshStartCase& c = GetParam();
    const std::string garbage(3000, 'x');
    const std::string url = s_nginx->url("/small.bin");
    if (c.withValidator) {
        // The inner quotes are part of the ETag. For a row that is not stale, the validator is the
        // one nginx really gives, so the refusal must come from the URL or the headers.
        const std::string validator = c.staleValidator ? "\"stale\"" : nginxEtag(s_root->path() + "/small.bin");
        writeResumeFile(path("s.bin.tmp"), garbage,
                        {c.otherUrl ? s_nginx->url("/medium.bin") : url, validator, int64_t(s_small.size())});
    } else {
        writeFile(path("s.bin.tmp"), garbage);
    }
    auto downloader = makeDownloader();
    std::map<std::string, std::string> headers;
    if (c.withHeaders) {
        headers["X-Velamo-Test"] = "1";
    }
    const Outcome outcome = downloadFile(*downloader, url, path("s.bin"), headers);
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(path("s.bin")) == s_small);
}

// Each row has one reason not to resume. In the last one the record is entirely valid, and the
// task's own request header is what forces a fresh start.
INSTANTIATE_TEST_SUITE_P(Table, ResumeRefused,
                         ::testing::Values(FreshStartCase{"staleValidator", true, true, false, false},
                                           FreshStartCase{"prefixWithoutTrailer", false, false, false, false},
                                           FreshStartCase{"leftByAnotherUrl", true, false, true, false},
                                           FreshStartCase{"taskGivenHeaders", true, false, false, true}),
                         [](const ::testing::TestParamInfo<FreshStartCase>& info) { return std::string(info.param.name); });

// A resume file whose body is already whole (a kill came between its last write and its rename),
// or longer than the entity: the task ends with the whole file, asking the server at most once more.
struct StoredBodyCase {
    // `extra` is appended after the complete body, and `knownTotal` decides whether the record
    // holds the real length or -1 for unknown. The name also goes into the served file's name.
    const char* name;
    const char* extra;
    bool knownTotal;
    // What nginx logs for the file, in order: the statuses of the requests made.
    std::vector<std::string> statuses;
};

void PrintTo(const StoredBodyCase& c, std::ostream* os) { *os << c.name; }

class StoredBody : public DownloaderTest, public ::testing::WithParamInterface<StoredBodyCase> {};

TEST_P(StoredBody, EndsWithTheWholeFileInOneTask) {
    const StoredBodyCase& c = GetParam();
    // A served file of its own for each row lets the log be filtered by URI, because the access
    // log is shared by the whole suite.
    const std::string file = std::string("/stored-") + c.name + ".bin";
    ASSERT_TRUE(writeFile(s_root->path() + file, s_small));
    writeResumeFile(path("s.bin.tmp"), s_small + c.extra,
                    {s_nginx->url(file), nginxEtag(s_root->path() + file), c.knownTotal ? int64_t(s_small.size()) : -1});
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_nginx->url(file), path("s.bin"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(path("s.bin")) == s_small);
    EXPECT_FALSE(fileExists(path("s.bin.tmp")));
    std::vector<std::string> statuses;
    std::istringstream log(s_nginx->accessLog());
    // Each log line is read as URI, status and the remainder, which holds the range. The reading
    // is done in the loop condition, so the loop ends when the log does.
    for (std::string uri, status, range; log >> uri >> status && std::getline(log, range);) {
        if (uri == file) {
            statuses.push_back(status);
        }
    }
    EXPECT_EQ(statuses, c.statuses);
}

// With the length known, 65,536 stored bytes equal the total and no request is needed. Without it,
// the task asks for bytes from offset 65,536, one past the last, gets a 416 and fetches the file
// afresh with a 200. With "extra" the body is 65,541 bytes, longer than its total, and goes the
// same way.
INSTANTIATE_TEST_SUITE_P(Table, StoredBody,
                         ::testing::Values(StoredBodyCase{"wholeWithItsLength", "", true, {}},
                                           StoredBodyCase{"wholeWithoutALength", "", false, {"416", "200"}},
                                           StoredBodyCase{"longerThanItsLength", "extra", true, {"416", "200"}}),
                         [](const ::testing::TestParamInfo<StoredBodyCase>& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, AResumedBodyCutShortWithoutALengthIsAFailureThatStaysResumable) {
    const std::string entity = FaultServer::entity();
    // The -1 records that the total length is not known yet; the response to the resumed request
    // is where it can be learned.
    writeResumeFile(path("f.tmp"), entity.substr(0, 1000), {s_faults->url("/range-cut/500"), FaultServer::etag(), -1});
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_faults->url("/range-cut/500"), path("f"));
    EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_TRANSFER_FAILED);
    EXPECT_EQ(outcome.errorCodeInternal, 18) << outcome.errorStr;
    EXPECT_FALSE(fileExists(path("f")));
    ResumeInfo info;
    uint64_t bodyLength = 0;
    ASSERT_TRUE(ResumeFile::read(path("f.tmp"), &info, &bodyLength));
    // The 1000 planted bytes plus the 500 received before the cut give 1500. The record is
    // rewritten as well: its total was -1 and is now the entity's full length, so a later task can
    // resume from 1500.
    EXPECT_EQ(bodyLength, 1500u);
    EXPECT_EQ(info.totalLength, int64_t(entity.size()));
}

// The server answers the resumed request with a range that starts elsewhere. Unlike the cut
// transfer above, the partial body is dropped, and unlike the version mismatch below, the task
// ends in an error without starting over.
TEST_F(DownloaderTest, AContinuationFromTheWrongOffsetIsRefused) {
    const std::string entity = FaultServer::entity();
    writeResumeFile(path("w.tmp"), entity.substr(0, 1000), {s_faults->url("/range-wrong"), FaultServer::etag(), -1});
    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, s_faults->url("/range-wrong"), path("w"));
    EXPECT_EQ(outcome.errorCode, velamo::network::DOWNLOAD_TRANSFER_FAILED);
    EXPECT_EQ(outcome.errorCodeInternal, 2);
    EXPECT_FALSE(fileExists(path("w.tmp")));
}

// A 206 for another version of the entity (its validator or its length differs from the partial
// body's) is never appended: the partial body goes and the same task starts again from zero.
TEST_F(DownloaderTest, AContinuationOfAnotherVersionIsRefusedAndTheTaskStartsAgainFromZero) {
    const std::string v1 = FaultServer::entity();
    std::string v2 = v1;
    // Raises each byte by one, with 250 wrapping to 0, to match what the server sends as version
    // 2. The length stays the same, so a mix of the two versions would show in the contents and
    // not in the size.
    for (char& c : v2) {
        c = char((static_cast<unsigned char>(c) + 1) % 251);
    }
    const std::string size = std::to_string(v1.size());
    // The route holds a version and a total length. The first route changes the version and keeps
    // the length; the second keeps version 1 but claims 5 bytes more than the record says.
    for (const std::string& route : {"/range-any/2/" + size, "/range-any/1/" + std::to_string(v1.size() + 5)}) {
        SCOPED_TRACE(route);
        // rfind with position 0 tests for a prefix. It picks which version the finished file must
        // hold.
        const bool changed = route.rfind("/range-any/2/", 0) == 0;
        writeResumeFile(path("v.tmp"), v1.substr(0, 30000), {s_faults->url(route), FaultServer::etag(), int64_t(v1.size())});
        auto downloader = makeDownloader();
        const Outcome outcome = downloadFile(*downloader, s_faults->url(route), path("v"));
        EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
        EXPECT_TRUE(readFile(path("v")) == (changed ? v2 : v1));
        EXPECT_FALSE(fileExists(path("v.tmp")));
        // Clears the destination so that the second route starts without a finished file in place.
        std::remove(path("v").c_str());
    }
}

// ---- teardown -------------------------------------------------------------------------------------

TEST_F(DownloaderTest, TeardownKeepsResumeDataThatANewProcessResumes) {
    const std::string url = s_nginx->url("/slow/medium.bin");
    const std::string target = path("t.bin");
    // The fork comes before this test makes a downloader of its own. Only the calling thread
    // survives in the child, so the child builds its own scheduler and downloader. It leaves
    // through _exit, which skips the destructors and exit handlers that could tear down the
    // servers the parent still needs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first process: starts the slow download and ends it part-way by destroying the downloader.
        auto own = std::make_shared<velamo::Scheduler>();
        // Both variables live outside the inner block because the callbacks refer to them, and
        // they are read again after the downloader is destroyed.
        bool ended = false;
        int64_t received = 0;
        {
            // A cap of 1 keeps the second task waiting while the first one runs.
            Downloader downloader(velamo::network::DownloaderHints{1, 45, ".tmp"},
                                  velamo::Scheduler::mainQueueOf(own, velamo::Scheduler::PostedWork::Native));
            downloader.onTaskProgress = [&](const velamo::network::DownloadTask&, int64_t, int64_t total, int64_t) {
                received = total;
            };
            downloader.onFileTaskSuccess = [&](const velamo::network::DownloadTask&) { ended = true; };
            downloader.onTaskError = [&](const velamo::network::DownloadTask&, int, int, const std::string&) { ended = true; };
            downloader.createDownloadFileTask(url, target, "t");
            downloader.createDownloadFileTask(url, target + ".waiting", "never started");
            // Stops once 100,000 of the 524,288 bytes have been reported, which takes about a
            // second at the slow rate, so the transfer is cut off well before its end. `ended`
            // breaks the loop if the task finishes or fails first, and the child then exits with
            // 1.
            while (received < 100000 && !ended) {
                own->update(0);
                ::usleep(1000);
            }
        }
        // Nothing may arrive after the downloader is gone.
        for (int i = 0; i < 200; ++i) {
            own->update(0);
            ::usleep(1000);
        }
        ::_exit(ended || received < 100000 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED also catches a child killed by a signal, such as a crash during teardown.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ResumeInfo info;
    uint64_t bodyLength = 0;
    ASSERT_TRUE(ResumeFile::read(target + ".tmp", &info, &bodyLength));
    // The bytes already reported as received must have reached the file before the downloader was
    // gone.
    EXPECT_GE(bodyLength, 100000u);
    EXPECT_LT(bodyLength, s_medium.size());
    // The task that was still waiting leaves no partial file behind.
    EXPECT_FALSE(fileExists(target + ".waiting.tmp"));

    auto downloader = makeDownloader();
    const Outcome outcome = downloadFile(*downloader, url, target);
    EXPECT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
    EXPECT_TRUE(readFile(target) == s_medium);
    // The new request must start exactly where the saved body ends, whatever length the teardown
    // happened to leave.
    EXPECT_NE(s_nginx->accessLog().find("/slow/medium.bin 206 bytes=" + std::to_string(bodyLength) + "-"),
              std::string::npos);
}

TEST_F(DownloaderTest, ADownloaderDestroyedFromItsOwnCallbackStopsReporting) {
    auto downloader = makeDownloader();
    // The raw pointer is for setting up the callback and the tasks, which happens before anything
    // is pumped. After the callback has run it dangles and must not be used.
    Downloader* raw = downloader.get();
    int calls = 0;
    raw->onTaskError = [&](const velamo::network::DownloadTask&, int, int, const std::string&) {
        // Counted before the reset, because destroying the downloader may also destroy this
        // closure and the references it holds.
        ++calls;
        downloader.reset();
    };
    raw->createDownloadFileTask(s_faults->url("/status/500"), path("a"), "a");
    // The second task fails too, so its error may be pending when the first callback destroys the
    // downloader. The count must still be 1 after the extra pumping.
    raw->createDownloadFileTask(s_faults->url("/status/500"), path("b"), "b");
    ASSERT_TRUE(pumpUntil([&]() { return calls > 0; }));
    pumpFor(300);
    EXPECT_EQ(calls, 1);
}

// ---- admission ------------------------------------------------------------------------------------

// The worked sequence for a cap of 2: which transfers have reached the server after each step.
TEST_F(DownloaderTest, AdmissionFollowsTheQueueOfPlaceholders) {
    // The prefix marks this run's names in the arrivals list. arrived() takes the one character
    // that follows each prefix, so task names must be single letters.
    const std::string run = std::to_string(::getpid()) + "-";
    auto downloader = makeDownloader(2);
    auto create = [&](const std::string& name) {
        downloader->createDownloadDataTask(s_faults->url("/hold/" + run + name), name);
    };
    auto arrived = [&]() {
        std::string list = s_faults->get("/arrivals"), mine;
        for (size_t at = list.find(run); at != std::string::npos; at = list.find(run, at + 1)) {
            mine += list.substr(at + run.size(), 1);
        }
        // Transfers started together reach the server in either order.
        std::sort(mine.begin(), mine.end());
        return mine;
    };
    // Waits for at least the expected number of arrivals, keeps pumping to give an unwanted
    // transfer time to show up, then compares the exact set.
    auto settle = [&](const std::string& expected) {
        EXPECT_TRUE(pumpUntil([&]() { return arrived().size() >= expected.size(); }));
        pumpFor(300); // nothing further may start
        EXPECT_EQ(arrived(), expected);
    };
    // The server holds each transfer until it is released by name. Waiting for one more outcome
    // makes sure the downloader has handled the end before the next step.
    auto complete = [&](const std::string& name) {
        const size_t before = outcomes.size();
        s_faults->get("/release/" + run + name);
        EXPECT_TRUE(pumpUntil([&]() { return outcomes.size() > before; }));
    };
    create("A");
    create("B");
    create("C");
    // With a cap of 2, A and B start while C and D wait. When A ends, C takes its place and D goes
    // on waiting.
    create("D");
    settle("AB");
    complete("A");
    settle("ABC");
    // E reaches the server at once, ahead of D, while B and C are still held. Three transfers are
    // then open under a cap of 2, and D starts when B ends. The test pins this order, so a change
    // to strict first-come admission would fail here.
    create("E");
    settle("ABCE");
    complete("B");
    settle("ABCDE");
    for (const char* name : {"C", "D", "E"}) {
        complete(name);
    }
    // One outcome for each of the five tasks, so none was lost or reported twice.
    EXPECT_EQ(outcomes.size(), 5u);
}

} // namespace velamo_test
