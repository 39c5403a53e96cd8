/*
 * Checks how a node derives its extension from its name, and its text form.
 */
#include "models/fs_node.h"

#include <gtest/gtest.h>

using vantorra::FsNode;

TEST(FsNode, ExtensionTable) {
    // The last dot counts and letters are lowered. A dot at the start or end gives no extension,
    // and bytes that are not UTF-8 pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"archive.tar.GZ", "gz"}, {".bashrc", ""}, {"notes.", ""}, {"README", ""},
        {"photo.JPeg", "jpeg"},   {"a.b", "b"},    {"..", ""},     {"x.\xff\xfe", "\xff\xfe"},
    };
    for (const auto& [name, ext] : cases) {
        FsNode n;
        n.name = name;
        EXPECT_EQ(n.extension(), ext) << name;
    }
}

TEST(FsNode, TextForm) {
    FsNode dir;
    dir.path = "/home/u/Downloads";
    dir.isDir = true;
    dir.sizeBytes = 42;
    EXPECT_EQ(dir.toString(), "FsNode(/home/u/Downloads, dir, 42 B)");
    FsNode link;
    link.path = "/l";
    link.isSymlink = true;
    EXPECT_EQ(link.toString(), "FsNode(/l, file, 0 B)");
}
