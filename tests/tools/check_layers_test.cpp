// The layering check (tools/check_layers.cmake, the "layers" test) over small trees:
// an include fails it when the file it opens lies above the including file's layer,
// however the name is written.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

namespace {

struct Case {
    const char *probe;  // the including file, from the tree's root
    const char *line;   // its include line
    bool upward;
};

// A tree with a header in some of the layers and one beside them.
void write_tree(const std::string &root)
{
    for (const char *file : {"assets/fs.h", "terrain/terrain.h", "editor/ed_state.h", "frontend/menu.h",
                             "tests/support/files.h"})
        ASSERT_TRUE(test_write_file(root + "/" + file, "#pragma once\n"));
}

// The check's status, and its messages with every run of blanks (CMake wraps them)
// made one space.
ProcessResult run_check(const std::string &root)
{
    ProcessResult r = run_process({QL_CMAKE_COMMAND, "-DQL_SOURCE_DIR=" + root, "-DQL_LAYERS=" QL_LAYER_LIST, "-P",
                                   test_source_dir() + "/tools/check_layers.cmake"},
                                  {}, 60);
    std::string flat;
    for (char ch : r.err)
        if (!std::isspace((unsigned char)ch))
            flat.push_back(ch);
        else if (!flat.empty() && flat.back() != ' ')
            flat.push_back(' ');
    r.err = flat;
    return r;
}

TEST(CheckLayers, AnIncludeFailsWhenTheFileItOpensLiesAbove)
{
    const Case cases[] = {
        // Upward, in every spelling that reaches the front end's header.
        {"editor/ed_probe.cpp", "#include \"frontend/menu.h\"", true},
        {"editor/ed_probe.cpp", "#include \"../frontend/menu.h\"", true},
        {"editor/ed_probe.cpp", "#include <frontend/menu.h>", true},
        {"editor/ed_probe.cpp", "#include \"./frontend/menu.h\"", true},
        {"editor/ed_probe.cpp", "#include \"editor/../frontend/menu.h\"", true},
        {"editor/ed_probe.cpp", "  #  include   \"../frontend/menu.h\"", true},
        {"editor/sub/ed_probe.h", "#include \"../../frontend/menu.h\"", true},
        {"assets/probe.h", "#include \"../terrain/terrain.h\"", true},
        // The tests sit above every layer.
        {"editor/ed_probe.cpp", "#include \"tests/support/files.h\"", true},
        // Down or level: the own layer by any road, a lower one, a system header, a
        // generated header the tree does not hold.
        {"editor/ed_probe.cpp", "#include \"ed_state.h\"", false},
        {"editor/ed_probe.cpp", "#include \"../editor/ed_state.h\"", false},
        {"editor/ed_probe.cpp", "#include <editor/ed_state.h>", false},
        {"editor/ed_probe.cpp", "#include \"../assets/fs.h\"", false},
        {"editor/ed_probe.cpp", "#include <assets/fs.h>", false},
        {"editor/ed_probe.cpp", "#include <cstdio>", false},
        {"editor/ed_probe.cpp", "#include \"ql_data_digest.h\"", false},
        {"frontend/probe.cpp", "#include \"menu.h\"", false},
        {"frontend/probe.cpp", "#include \"../editor/ed_state.h\"", false},
        // Not an include the compiler sees.
        {"editor/ed_probe.cpp", "// #include \"frontend/menu.h\"", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.probe) + ": " + c.line);
        std::string root = test_temp_dir(("layers-" + std::to_string(n++)).c_str());
        write_tree(root);
        ASSERT_TRUE(test_write_file(root + "/" + c.probe, std::string(c.line) + "\n"));
        ProcessResult r = run_check(root);
        if (c.upward) {
            EXPECT_NE(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(std::string(c.probe) + " (layer "), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

// The compiler opens a quoted name beside the including file first: a folder of the
// editor's own named like a layer holds the editor's header, and a link in the editor's
// folder to the front end's header is the front end's.
TEST(CheckLayers, TheFileFoundDecidesNotTheNameWritten)
{
    std::string root = test_temp_dir("layers-found");
    write_tree(root);
    ASSERT_TRUE(test_write_file(root + "/editor/frontend/menu.h", "#pragma once\n"));
    ASSERT_TRUE(test_write_file(root + "/editor/ed_probe.cpp", "#include \"frontend/menu.h\"\n"));
    ProcessResult r = run_check(root);
    EXPECT_EQ(r.status, 0) << r.err;

    std::filesystem::create_symlink("../frontend/menu.h", root + "/editor/menu_link.h");
    ASSERT_TRUE(test_write_file(root + "/editor/ed_probe.cpp", "#include \"menu_link.h\"\n"));
    r = run_check(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("editor/ed_probe.cpp (layer editor) includes frontend/menu.h (layer frontend)"),
              std::string::npos)
        << r.err;
}

}  // namespace
