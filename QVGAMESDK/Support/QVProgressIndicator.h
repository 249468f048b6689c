#pragma once

// The game SDK's busy indicator: a box without text in the middle of the key window that lets
// touches through, shown while a signed request is outstanding or a web page loads. One indicator
// per process: showing it twice shows it once, and one dismissal takes it away. Main thread only.
class QVProgressIndicator {
public:
    // Identifier of the indicator's view, so hosts and tests can find it.
    static constexpr const char* kIdentifier = "QVProgressIndicator";

    static void show();
    static void dismiss();
    static bool isShown();
};
