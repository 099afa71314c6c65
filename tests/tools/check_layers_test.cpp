// The layering check (tools/check_layers.cmake, the "layers" test) over small trees,
// each with a compile_commands.json as the build writes one: an include fails it when
// the file the compiler opens lies above the including file's layer, however the
// include is written.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // path from the tree's root, text

// A tree with a header in some of the layers, one beside them and a generated one in
// the build folder. Each header's text differs: the compiler takes files with equal text
// behind "#pragma once" for one file.
void write_tree(const std::string &root)
{
    for (const char *file : {"assets/fs.h", "terrain/terrain.h", "editor/ed_state.h", "frontend/menu.h",
                             "tests/support/files.h", "build/generated/ql_data_digest.h"})
        ASSERT_TRUE(test_write_file(root + "/" + file, std::string("#pragma once\n// ") + file + "\n"));
}

// Every .cpp and .c file of the tree outside its build folder, compiled from the build
// folder with the tree's root and the generated folder to include from.
void write_compile_commands(const std::string &root)
{
    std::string json = "[\n";
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
        std::string path = e.path().string();
        std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".c") || path.find(root + "/build/") == 0)
            continue;
        std::string command = std::string(QL_CXX_COMPILER) + " -std=c++20 -I" + root + " -I" + root +
                              "/build/generated -DQL_NAME=\\\\\\\"x\\\\\\\" -MD -MT o.o -MF o.o.d -o o.o -c " + path;
        if (json.size() > 2)
            json += ",\n";
        json += "{\"directory\": \"" + root + "/build\", \"command\": \"" + command + "\", \"file\": \"" + path + "\"}";
    }
    json += "\n]\n";
    ASSERT_TRUE(test_write_file(root + "/build/compile_commands.json", json));
}

// The check's status, and its messages with every run of blanks (CMake wraps them)
// made one space.
ProcessResult run_check(const std::string &root)
{
    ProcessResult r = run_process({QL_CMAKE_COMMAND, "-DQL_SOURCE_DIR=" + root, "-DQL_BUILD_DIR=" + root + "/build",
                                   "-DQL_LAYERS=" QL_LAYER_LIST, "-P", test_source_dir() + "/tools/check_layers.cmake"},
                                  {}, 120);
    std::string flat;
    for (char ch : r.err)
        if (!std::isspace((unsigned char)ch))
            flat.push_back(ch);
        else if (!flat.empty() && flat.back() != ' ')
            flat.push_back(' ');
    r.err = flat;
    return r;
}

struct Case {
    Files files;
    const char *fault;  // the message the check gives, NULL when the tree passes
};

TEST(CheckLayers, AnIncludeFailsWhenTheFileTheCompilerOpensLiesAbove)
{
    const char *up = "editor/ed_probe.cpp (layer editor) includes frontend/menu.h (layer frontend)";
    const Case cases[] = {
        // Upward, in every spelling that reaches the front end's header.
        {{{"editor/ed_probe.cpp", "#include \"frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#include \"../frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#include <frontend/menu.h>\n"}}, up},
        {{{"editor/ed_probe.cpp", "#include \"./frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#include \"editor/../frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "  #  include   \"../frontend/menu.h\"\n"}}, up},
        // Forms the include line's text does not show.
        {{{"editor/ed_probe.cpp", "#define H \"frontend/menu.h\"\n#include H\n"}}, up},
        {{{"editor/ed_probe.cpp", "#define H(x) #x\n#include H(frontend/menu.h)\n"}}, up},
        {{{"editor/ed_probe.cpp", "#/**/include \"frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#inc\\\nlude \"frontend/me\\\nnu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#import \"frontend/menu.h\"\n"}}, up},
        {{{"editor/ed_probe.cpp", "#include \"ed_probe.hpp\"\n"}, {"editor/ed_probe.hpp", "#include \"frontend/menu.h\"\n"}},
         "editor/ed_probe.hpp (layer editor) includes frontend/menu.h (layer frontend)"},
        {{{"editor/ed_probe.cpp", "#include \"ed_probe.inc\"\n"}, {"editor/ed_probe.inc", "#include \"frontend/menu.h\"\n"}},
         "editor/ed_probe.inc (layer editor) includes frontend/menu.h (layer frontend)"},
        // A header deeper down, one of a lower layer, and one that only a test compiles.
        {{{"editor/ed_probe.cpp", "#include \"sub/ed_probe.h\"\n"},
          {"editor/sub/ed_probe.h", "#include \"../../frontend/menu.h\"\n"}},
         "editor/sub/ed_probe.h (layer editor) includes frontend/menu.h (layer frontend)"},
        {{{"assets/probe.c", "#include \"probe.h\"\n"}, {"assets/probe.h", "#include \"../terrain/terrain.h\"\n"}},
         "assets/probe.h (layer assets) includes terrain/terrain.h (layer terrain)"},
        {{{"tests/editor/probe_test.cpp", "#include \"editor/ed_probe.h\"\n"},
          {"editor/ed_probe.h", "#include \"frontend/menu.h\"\n"}},
         "editor/ed_probe.h (layer editor) includes frontend/menu.h (layer frontend)"},
        // The tests sit above every layer.
        {{{"editor/ed_probe.cpp", "#include \"tests/support/files.h\"\n"}},
         "editor/ed_probe.cpp (layer editor) includes tests/support/files.h (outside the layers)"},
        // A road through a generated header.
        {{{"editor/ed_probe.cpp", "#include \"gen_probe.h\"\n"},
          {"build/generated/gen_probe.h", "#include \"frontend/menu.h\"\n"}},
         "editor/ed_probe.cpp (layer editor) opens frontend/menu.h (layer frontend) through a file of no layer"},
        // Down or level: the own layer by any road, a lower one, a system header, a
        // generated header; the tests above them all.
        {{{"editor/ed_probe.cpp", "#include \"ed_state.h\"\n#include \"../editor/ed_state.h\"\n"
                                  "#include <editor/ed_state.h>\n#include \"../assets/fs.h\"\n#include <assets/fs.h>\n"
                                  "#include <cstdio>\n#include \"ql_data_digest.h\"\n"}},
         nullptr},
        {{{"frontend/probe.cpp", "#include \"menu.h\"\n#include \"../editor/ed_state.h\"\n"}}, nullptr},
        {{{"tests/editor/probe_test.cpp", "#include \"frontend/menu.h\"\n#include \"tests/support/files.h\"\n"}},
         nullptr},
        // Not an include the compiler sees.
        {{{"editor/ed_probe.cpp", "// #include \"frontend/menu.h\"\n#if 0\n#include \"frontend/menu.h\"\n#endif\n"
                                  "#define MENU \"frontend/menu.h\"\n"}},
         nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string what;
        for (const auto &[path, text] : c.files)
            what += path + ": " + text;
        SCOPED_TRACE(what);
        std::string root = test_temp_dir(("layers-" + std::to_string(n++)).c_str());
        write_tree(root);
        for (const auto &[path, text] : c.files)
            ASSERT_TRUE(test_write_file(root + "/" + path, text));
        write_compile_commands(root);
        ProcessResult r = run_check(root);
        if (c.fault) {
            EXPECT_NE(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("runs down the layers"), std::string::npos) << r.out;
        }
    }
}

// The compiler opens a quoted name beside the including file first: a folder of the
// editor's own named like a layer holds the editor's header, and a link in the editor's
// folder to the front end's header is the front end's.
TEST(CheckLayers, TheFileOpenedDecidesNotTheNameWritten)
{
    std::string root = test_temp_dir("layers-found");
    write_tree(root);
    ASSERT_TRUE(test_write_file(root + "/editor/frontend/menu.h", "#pragma once\n// the editor's menu\n"));
    ASSERT_TRUE(test_write_file(root + "/editor/ed_probe.cpp", "#include \"frontend/menu.h\"\n"));
    write_compile_commands(root);
    ProcessResult r = run_check(root);
    EXPECT_EQ(r.status, 0) << r.err;

    fs::create_symlink("../frontend/menu.h", root + "/editor/menu_link.h");
    ASSERT_TRUE(test_write_file(root + "/editor/ed_probe.cpp", "#include \"menu_link.h\"\n"));
    r = run_check(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("editor/ed_probe.cpp (layer editor) includes frontend/menu.h (layer frontend)"),
              std::string::npos)
        << r.err;
}

// Every fault of a tree is told, not only the first; a unit the compiler cannot
// preprocess fails the check rather than passing unseen.
TEST(CheckLayers, EveryFaultIsToldAndAFailedUnitFails)
{
    std::string root = test_temp_dir("layers-all");
    write_tree(root);
    const char *probes[] = {"editor/a.cpp", "editor/b.cpp", "sim/c.cpp", "render/d.cpp"};
    for (const char *p : probes)
        ASSERT_TRUE(test_write_file(root + "/" + p, "#define H \"frontend/menu.h\"\n#include H\n"));
    write_compile_commands(root);
    ProcessResult r = run_check(root);
    EXPECT_NE(r.status, 0);
    for (const char *p : probes)
        EXPECT_NE(r.err.find(std::string(p) + " (layer "), std::string::npos) << p << "\n" << r.err;
    EXPECT_NE(r.err.find("4 include(s) run upward"), std::string::npos) << r.err;

    for (const char *p : probes)
        fs::remove(root + "/" + p);
    ASSERT_TRUE(test_write_file(root + "/sim/c.cpp", "#include \"sim/missing.h\"\n"));
    write_compile_commands(root);
    r = run_check(root);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("sim/c.cpp: the compiler failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.h"), std::string::npos) << r.err;
}

}  // namespace
