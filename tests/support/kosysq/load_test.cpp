// What the library settles while it loads: each case is a fresh child
// process whose load-time build sees the relocation library and answers
// the test chose.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/kosysq/process_directories.h"
#include "support/kosysq/product_paths.h"
#include "support/kosysq/shared_dir.h"
#include "support/kosysq/stdpath.h"
#include "support/status/koerr_exception.h"
#include "tests/common/child_process.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysqtest::TemporaryDirectory;
using Report = std::map<std::string, std::string>;

// ---- in the child ----------------------------------------------------

void printGetter(const char* name, std::string (*getter)()) {
    std::string value;
    // A failing getter becomes a value such as "throws -52006", so the report goes on with the
    // remaining getters and the parent can compare the code as text.
    try {
        value = getter();
    } catch (const koerr::Exception& error) {
        value = "throws " + std::to_string(error.status().code);
    }
    std::cout << name << "=" << value << "\n";
}

// The prefix separates the load-time paths from those of a second build in the same output. Each
// line has the form key=value, which load() in the parent relies on.
void printPaths(const std::string& prefix, const ProductPaths& paths) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"libDir", &paths.libDir},
        {"libParentDir", &paths.libParentDir},
        {"configGenDir", &paths.configGenDir},
        {"cliPath", &paths.cliPath},
        {"timeReferencesDir", &paths.timeReferencesDir},
        {"timeKeepersDir", &paths.timeKeepersDir},
        {"servosDir", &paths.servosDir},
        {"runStateDir", &paths.runStateDir},
        {"runtimeJsonPath", &paths.runtimeJsonPath},
        {"sysconfDir", &paths.sysconfDir},
        {"sharedStateDir", &paths.sharedStateDir},
        {"managerJsonPath", &paths.managerJsonPath},
        {"syncConfigPath", &paths.syncConfigPath},
        {"pidFilePath", &paths.pidFilePath},
        {"daemonPath", &paths.daemonPath},
        {"logFilePath", &paths.logFilePath},
        {"positionJsonPath", &paths.positionJsonPath},
    };
    std::cout << prefix << "standardLayout=" << (paths.standardLayout ? "1" : "0") << "\n";
    for (const auto& field : fields)
        std::cout << prefix << field.first << "=" << *field.second << "\n";
}

// Prints the table, the getters and the load-time paths; with arguments
// (trust flag, shared-directory file) also a build of its own.
MARLET_CHILD_ROLE(reportDirectories) {
    // A failed construction does not end the child. Its code is reported, and the table is printed
    // as far as it got, which the failure tests depend on.
    const koerr_Status& construction = kosysq::processDirectoryTableStatus();
    std::cout << "construction=" << construction.code << "\n";
    const kosysq::DirectoryTable& table = kosysq::processDirectoryTable();
    std::cout << "entries=" << table.size() << "\n";
    // Default and effective value get separate keys, so the parent can tell a relocation that
    // changed only the effective value from one that overwrote the default.
    for (size_t i = 0; i < table.size(); ++i) {
        std::cout << "table." << table[i].name.c_str() << "=" << table[i].effectiveValue.c_str()
                  << "\n";
        std::cout << "default." << table[i].name.c_str() << "=" << table[i].defaultValue.c_str()
                  << "\n";
    }
    printGetter("get_multiarchlibdir", kosysq::get_multiarchlibdir);
    printGetter("get_bindir", kosysq::get_bindir);
    printGetter("get_runstatedir", kosysq::get_runstatedir);
    printGetter("get_sysconfdir", kosysq::get_sysconfdir);
    printGetter("get_sharedstatedir", kosysq::get_sharedstatedir);
    printGetter("get_localstatedir", kosysq::get_localstatedir);
    std::cout << "shared=" << kosysq::getKOSharedDir() << "\n";
    printPaths("load.", productPaths());
    std::cout << "timeReferencesDir()=" << timeReferencesDir() << "\n";
    // Without arguments the only build is the one made while loading, so any warnings in the log
    // belong to that build alone.
    if (args.size() == 2) {
        printPaths("built.", ProductPaths::build(args[0] == "trust", args[1].c_str()));
    }
    return 0;
}

// ---- in the parent ---------------------------------------------------

const char* const getterNames[] = {"get_multiarchlibdir", "get_bindir",
                                   "get_runstatedir",     "get_sysconfdir",
                                   "get_sharedstatedir",  "get_localstatedir"};

// A copy keyed by name, since the report is checked by name and table order plays no part here.
// Both calls return the same static vector, so the two iterators belong together.
const std::map<std::string, std::string> tableDefaults(
    kosysqtest::expectedDirectoryDefaults().begin(), kosysqtest::expectedDirectoryDefaults().end());

// Keeps the raw result beside the parsed report because the tests also need the syslog lines.
struct LoadedChild {
    Report report;
    testsupport::ChildResult result;
};

// One child with the relocation library reachable (or not) and answering
// from the given lines.
class LoadTest : public testing::Test {
protected:
    // The environment has to be in place when the child starts, since the directories are settled
    // during loading; changing it later would have no effect. Each call therefore starts a new
    // process.
    LoadedChild load(bool withLibrary, const std::string& answers,
                     const std::vector<std::string>& args = {}) {
        // Without the library, the search path is a newly made directory that holds nothing,
        // rather than being left unset.
        std::string libraryDir = withLibrary ? KORELOCATIONS_DIR : dir.makeDirectory("nolib");
        // Nothing is written for an empty string, but KORELOCATIONS_FILE is set in either case.
        std::string answersFile =
            answers.empty() ? dir.file("no-answers") : dir.write("answers", answers);
        LoadedChild child;
        child.result = testsupport::runChildRole(
            "reportDirectories", args,
            {{"LD_LIBRARY_PATH", libraryDir}, {"KORELOCATIONS_FILE", answersFile}});
        // An expectation, so that a child that failed midway still has its output parsed and the
        // caller's checks add to the picture.
        EXPECT_EQ(child.result.exitStatus, 0) << child.result.output;
        std::istringstream lines(child.result.output);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first '=' so that a value may contain others: "a=b=c" gives key "a"
            // and value "b=c". Lines without one are skipped, and a repeated key keeps its last
            // value.
            size_t equals = line.find('=');
            if (equals != std::string::npos)
                child.report[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return child;
    }

    // Uses at(), which throws for a missing key, so a report that broke off early fails the test
    // instead of passing unnoticed. The excepted name is still held to its default value; only its
    // effective value is left to the caller.
    void expectDefaultTable(const Report& report, const std::string& except = "") {
        EXPECT_EQ(report.at("entries"), "19");
        for (const auto& [name, value] : tableDefaults) {
            EXPECT_EQ(report.at("default." + name), value) << name;
            if (name != except) {
                EXPECT_EQ(report.at("table." + name), value) << name;
            }
        }
    }

    TemporaryDirectory dir;
};

TEST_F(LoadTest, WithoutTheRelocationLibraryEverythingIsDefault) {
    // The answers file does name a bindir, so the defaults below show that nothing reads it unless
    // the library is found.
    LoadedChild child = load(false, "bindir /must/not/apply\n");
    EXPECT_EQ(child.report["construction"], "0");
    expectDefaultTable(child.report);
    EXPECT_EQ(child.report["get_multiarchlibdir"], "/usr/lib/x86_64-linux-gnu");
    EXPECT_EQ(child.report["get_bindir"], "/usr/bin");
    EXPECT_EQ(child.report["get_runstatedir"], "/var/run");
    EXPECT_EQ(child.report["get_sysconfdir"], "/etc");
    EXPECT_EQ(child.report["get_sharedstatedir"], "/var/lib");
    EXPECT_EQ(child.report["get_localstatedir"], "/var");
    // The streamed front() is evaluated only when the expectation fails, that is, when there is a
    // first line to show.
    EXPECT_TRUE(child.result.syslog.empty()) << child.result.syslog.front();
}

TEST_F(LoadTest, ALibraryAnsweringZeroKeepsTheDefaults) {
    // Two ways to get no relocation: no answers at all, and an explicit answer of 0 for some
    // names. Both must look the same in the report and leave the log empty.
    for (const std::string& answers : {std::string(), std::string("bindir !0\nsysconfdir !0\n")}) {
        LoadedChild child = load(true, answers);
        EXPECT_EQ(child.report["construction"], "0") << answers;
        expectDefaultTable(child.report);
        EXPECT_EQ(child.report["get_bindir"], "/usr/bin");
        EXPECT_TRUE(child.result.syslog.empty());
    }
}

TEST_F(LoadTest, ARelocatedBindirChangesOnlyTheBindir) {
    LoadedChild child = load(true, "bindir /opt/x/bin\n");
    EXPECT_EQ(child.report["construction"], "0");
    expectDefaultTable(child.report, "bindir");
    EXPECT_EQ(child.report["table.bindir"], "/opt/x/bin");
    EXPECT_EQ(child.report["get_bindir"], "/opt/x/bin");
    EXPECT_EQ(child.report["get_multiarchlibdir"], "/usr/lib/x86_64-linux-gnu");
    EXPECT_EQ(child.report["get_runstatedir"], "/var/run");
    EXPECT_EQ(child.report["get_sysconfdir"], "/etc");
    EXPECT_EQ(child.report["get_sharedstatedir"], "/var/lib");
    EXPECT_EQ(child.report["get_localstatedir"], "/var");
    // The process ID and log files lie below the run-state and local-state directories, so a moved
    // bindir must not touch them.
    EXPECT_EQ(child.report["load.pidFilePath"], "/var/run/kozeld.pid");
    EXPECT_EQ(child.report["load.logFilePath"], "/var/log/kozeld.log");
}

TEST_F(LoadTest, AFailureForTheFirstNameFailsEveryGetterAndFallsBack) {
    // prefixdir is the first name in the table, so the bindir answer behind it is never asked for.
    // No arguments are passed, which keeps the warnings of a second build out of the counts below.
    LoadedChild child = load(true, "prefixdir !-1\nbindir /opt/x/bin\n");
    EXPECT_EQ(child.report["construction"], "-52006");
    // Relocation stopped at the first name.
    expectDefaultTable(child.report);
    for (const char* getter : getterNames) {
        // Even names whose table entry is intact throw, because the getters report the failed
        // construction rather than looking at single entries.
        EXPECT_EQ(child.report[getter], "throws -52006") << getter;
    }
    // Every path comes from the fallbacks.
    EXPECT_EQ(child.report["load.pidFilePath"], "/var/run/kozeld.pid");
    EXPECT_EQ(child.report["load.logFilePath"], "/var/log/kozeld.log");
    EXPECT_EQ(child.report["load.syncConfigPath"], "/var/lib/vellor/syncConfig.txt");
    EXPECT_EQ(child.report["load.positionJsonPath"], "/var/lib/ko-brellin/position.json");
    // One warning per failing call, and none for the shared directory,
    // which does not use the table.
    std::map<std::string, int> warnings;
    for (const std::string& line : child.result.syslog) {
        // Log lines start with the priority number and a space. LOG_WARNING is 4, so "4
        // kosysq::get_bindir() failed" passes; rfind with position 0 only tests the start of the
        // line.
        EXPECT_EQ(line.rfind(std::to_string(LOG_WARNING) + " ", 0), 0u) << line;
        // The text behind the first space becomes the key, and a new key starts counting from
        // zero.
        warnings[line.substr(line.find(' ') + 1)]++;
    }
    // Each field asks its getters anew; the shared layout takes its
    // shared-state directory from the library directory instead.
    bool standard = child.report["load.standardLayout"] == "1";
    const std::map<std::string, int> expectedWarnings = {
        {"kosysq::get_multiarchlibdir() failed", 1},
        {"kosysq::get_bindir() failed", 2},
        {"kosysq::get_runstatedir() failed", 2},
        {"kosysq::get_sysconfdir() failed", 1},
        {"kosysq::get_sharedstatedir() failed", standard ? 3 : 2},
        {"kosysq::get_localstatedir() failed", 1},
    };
    // Comparing whole maps also catches a warning that nobody expected, not just a wrong count.
    EXPECT_EQ(warnings, expectedWarnings);
}

TEST_F(LoadTest, AFailureLaterInTheTableKeepsTheNamesBeforeIt) {
    // In table order bindir comes first, then sysconfdir, then docdir, so this failure falls
    // between a name already relocated and one not yet asked.
    LoadedChild child = load(true, "bindir /opt/x/bin\nsysconfdir !-3\ndocdir /opt/doc\n");
    EXPECT_EQ(child.report["construction"], "-52006");
    EXPECT_EQ(child.report["table.bindir"], "/opt/x/bin");
    EXPECT_EQ(child.report["table.docdir"], "/usr/share/doc");
    // The entry holds the relocated value, yet the getter refuses it: one failure anywhere in the
    // construction counts for every name.
    EXPECT_EQ(child.report["get_bindir"], "throws -52006");
}

struct LayoutCase {
    const char* name;
    bool koBrellin;  // the relocated multiarch directory holds "ko-brellin"
    bool binaries;   // the relocated bin directory holds kozeld and kobrellincli
    bool trust;      // build trusting the standard layout
};

// Names the case in test listings.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Inherits load() and the temporary directory, and adds the case as parameter.
class LayoutTest : public LoadTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, ProbesDecideTheLayout) {
    const LayoutCase& c = GetParam();
    std::string multiarch = dir.makeDirectory("lib");
    if (c.koBrellin) dir.makeDirectory("lib/ko-brellin");
    std::string bin = dir.makeDirectory("bin");
    if (c.binaries) {
        // Empty files are enough for the probe to choose the relocated bin directory.
        dir.write("bin/kozeld", "");
        dir.write("bin/kobrellincli", "");
    }
    // The trailing slash and the newline must both be removed, giving "/srv/shared". The test does
    // not create that directory; the paths are only composed from it.
    std::string sharedFile = dir.write("share.dir", "/srv/shared/\n");
    LoadedChild child = load(true, "multiarchlibdir " + multiarch + "\nbindir " + bin + "\n",
                             {c.trust ? "trust" : "probe", sharedFile});
    // A missing key reads as an empty string here and fails its comparison, instead of throwing as
    // at() would.
    Report& r = child.report;
    const std::string shared = "/srv/shared";
    // Either the probe finds ko-brellin or the caller vouches for the layout. The binaries have no
    // say in this.
    bool standard = c.koBrellin || c.trust;

    EXPECT_EQ(r["built.standardLayout"], standard ? "1" : "0");
    if (standard) {
        EXPECT_EQ(r["built.libDir"], multiarch + "/ko-brellin");
        EXPECT_EQ(r["built.libParentDir"], multiarch);
        EXPECT_EQ(r["built.configGenDir"], multiarch + "/ko-brellin/configgen");
        EXPECT_EQ(r["built.timeReferencesDir"], multiarch + "/ko-brellin/timereferences");
        EXPECT_EQ(r["built.timeKeepersDir"], multiarch + "/ko-brellin/timekeepers");
        EXPECT_EQ(r["built.servosDir"], multiarch + "/ko-brellin/servos");
        EXPECT_EQ(r["built.runStateDir"], "/var/run/ko-brellin");
        EXPECT_EQ(r["built.sysconfDir"], "/etc");
        EXPECT_EQ(r["built.sharedStateDir"], "/var/lib/ko-brellin");
        // No probe for the command-line tool in the standard layout.
        EXPECT_EQ(r["built.cliPath"], bin + "/kobrellincli");
    } else {
        EXPECT_EQ(r["built.libDir"], shared + "/Brellin");
        // Equal to libDir, unlike in the standard layout, where the parent is the multiarch
        // directory itself.
        EXPECT_EQ(r["built.libParentDir"], shared + "/Brellin");
        EXPECT_EQ(r["built.configGenDir"], shared + "/Brellin/Config/configGen");
        EXPECT_EQ(r["built.timeReferencesDir"], shared + "/Brellin/TimeReferences");
        EXPECT_EQ(r["built.timeKeepersDir"], shared + "/Brellin/TimeKeepers");
        EXPECT_EQ(r["built.servosDir"], shared + "/Brellin/Servos");
        EXPECT_EQ(r["built.runStateDir"], "/var/run/pelvane/Brellin");
        EXPECT_EQ(r["built.sysconfDir"], "/etc/pelvane/share/Brellin");
        EXPECT_EQ(r["built.sharedStateDir"], shared + "/Brellin");
        // The shared layout looks for the tool in the relocated bin directory first and falls back
        // to its own directory if it is not there.
        EXPECT_EQ(r["built.cliPath"],
                  c.binaries ? bin + "/kobrellincli" : shared + "/Brellin/kobrellincli");
    }
    // The file names are the same in both layouts and only the directory differs:
    // /var/run/ko-brellin/runtime_zel.json against /var/run/pelvane/Brellin/runtime_zel.json.
    EXPECT_EQ(r["built.runtimeJsonPath"], r["built.runStateDir"] + "/runtime_zel.json");
    EXPECT_EQ(r["built.managerJsonPath"], r["built.sharedStateDir"] + "/zel.json");
    // The next four paths do not depend on the layout, so they stand outside the branches.
    EXPECT_EQ(r["built.syncConfigPath"], "/var/lib/vellor/syncConfig.txt");
    EXPECT_EQ(r["built.pidFilePath"], "/var/run/kozeld.pid");
    EXPECT_EQ(r["built.logFilePath"], "/var/log/kozeld.log");
    EXPECT_EQ(r["built.positionJsonPath"], "/var/lib/ko-brellin/position.json");
    // The daemon is probed separately from the layout. StandardLayoutWithoutDaemon therefore gets
    // the shared path although its libraries use the standard one, while a trusted build names the
    // bin directory without looking.
    EXPECT_EQ(r["built.daemonPath"],
              c.binaries || c.trust ? bin + "/kozeld" : shared + "/Brellin/kozeld");

    // The load-time build probes, and reads the shared directory from the
    // system's own file.
    EXPECT_EQ(r["load.standardLayout"], c.koBrellin ? "1" : "0");
    // The shared variant starts from the directory the child reported, not from /srv/shared,
    // because the test's file was given only to the second build.
    std::string loadedTimeReferences = c.koBrellin ? multiarch + "/ko-brellin/timereferences"
                                                   : r["shared"] + "/Brellin/TimeReferences";
    EXPECT_EQ(r["load.timeReferencesDir"], loadedTimeReferences);
    // The free function and the field of the load-time paths must agree.
    EXPECT_EQ(r["timeReferencesDir()"], loadedTimeReferences);
    EXPECT_TRUE(child.result.syslog.empty());
}

TEST_F(LoadTest, ASharedDirectoryOfOnlyASlashStillGivesAbsolutePaths) {
    std::string multiarch = dir.makeDirectory("lib");
    std::string bin = dir.makeDirectory("bin");
    // Removing the trailing slash leaves nothing of this path, so a join that dropped the
    // separator for an empty directory would give the relative "Brellin". The expected "/Brellin"
    // also rules out a doubled slash.
    std::string sharedFile = dir.write("share.dir", "/\n");
    LoadedChild child = load(true, "multiarchlibdir " + multiarch + "\nbindir " + bin + "\n",
                             {"probe", sharedFile});
    Report& r = child.report;
    EXPECT_EQ(r["built.standardLayout"], "0");
    EXPECT_EQ(r["built.libDir"], "/Brellin");
    EXPECT_EQ(r["built.timeReferencesDir"], "/Brellin/TimeReferences");
    EXPECT_EQ(r["built.daemonPath"], "/Brellin/kozeld");
    EXPECT_EQ(r["built.cliPath"], "/Brellin/kobrellincli");
}

// The flags stand in the order koBrellin, binaries, trust. The two standard cases differ only in
// the binaries, which isolates the daemon probe, and the trusted case has neither directory nor
// binaries, so nothing but the flag can lead to its standard paths. The lambda uses the names as
// test suffixes, so they must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    testing::Values(LayoutCase{"SharedLayout", false, false, false},
                    LayoutCase{"SharedLayoutWithTools", false, true, false},
                    LayoutCase{"StandardLayout", true, true, false},
                    LayoutCase{"StandardLayoutWithoutDaemon", true, false, false},
                    LayoutCase{"TrustedLayoutSkipsProbes", false, false, true}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
