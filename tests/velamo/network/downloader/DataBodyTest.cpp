#include "network/DownloadTransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velamo::network::DataBody;

// Only whole chunks leave through the transfer function; what is left is handed over at the end,
// with the bytes taken out earlier not repeated (their place stays zero).
TEST(DataBody, TransfersWholeChunksOnlyAndHandsOverTheRestAtTheEnd) {
    DataBody body;
    body.append("abc", 3);
    body.append("de", 2);
    body.append("fghi", 4);
    char buffer[8] = {};
    EXPECT_EQ(body.transferTo(buffer, 2), 0);
    EXPECT_EQ(body.transferTo(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(body.bytesHeld(), 4);
    const std::vector<unsigned char> all = body.takeAll();
    EXPECT_EQ(std::string(all.begin(), all.end()), std::string("fghi") + std::string(5, '\0'));
    EXPECT_EQ(body.bytesHeld(), 0);
}
