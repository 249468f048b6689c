#pragma once

namespace velamo {

// Decodes standard base64 (RFC 4648 alphabet) into a block from malloc that the caller
// releases with free, even when the result is 0. Bytes outside the alphabet are skipped,
// the first "=" ends the input and an unfinished group without "=" is dropped. A single
// character before "=" fails: the result is 0 and *out is null. Returns the bytes decoded.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

// The worker behind base64Decode: decodes into output, which must hold
// (inputLength / 4) * 3 + 1 bytes, and stores the bytes written. Returns the errors found (0 or 1).
int _base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                  unsigned int* outputLength);

} // namespace velamo
