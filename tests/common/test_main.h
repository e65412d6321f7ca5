#pragma once

// QBB_TEST_MAIN / QBB_TEST_GUILESS_MAIN replace Qt's QTEST_MAIN / QTEST_GUILESS_MAIN. A test file
// built as its own binary gets Qt's main unchanged; in a folder's group binary (QBB_TEST_GROUP) the
// file instead registers an entry under its file name (e.g. "tst_settings"), and the group's main
// (test_main.cpp) runs the entry its first argument names, each run its own process as before.
// A file with its own main writes QBB_TEST_ENTRY_MAIN(a_unique_name, argc, argv) in place of
// `int main(int argc, char** argv)`.

#include <QtTest>

namespace qbb_test {

using EntryMain = int (*)(int argc, char** argv);

// Registers `run` under the stem of `file` (its name without folder and extension). Called from
// static initializers only; returns true so it can initialise a constant.
bool register_entry(const char* file, EntryMain run);

}  // namespace qbb_test

#ifdef QBB_TEST_GROUP

#define QBB_TEST_REGISTER_(TestObject, body)                            \
    namespace {                                                         \
    int qbb_test_run_##TestObject(int argc, char* argv[]) {             \
        body                                                            \
    }                                                                   \
    [[maybe_unused]] const bool qbb_test_registered_##TestObject =      \
        qbb_test::register_entry(__FILE__, &qbb_test_run_##TestObject); \
    }

#define QBB_TEST_MAIN(TestObject) QBB_TEST_REGISTER_(TestObject, QTEST_MAIN_IMPL(TestObject))

// The body of Qt's QTEST_GUILESS_MAIN.
#define QBB_TEST_GUILESS_MAIN_IMPL_(TestObject)                        \
    TESTLIB_SELFCOVERAGE_START(#TestObject)                            \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
    QCoreApplication app(argc, argv);                                  \
    app.setAttribute(Qt::AA_Use96Dpi, true);                           \
    TestObject tc;                                                     \
    QTEST_SET_MAIN_SOURCE_PATH                                         \
    return QTest::qExec(&tc, argc, argv);

#define QBB_TEST_GUILESS_MAIN(TestObject) \
    QBB_TEST_REGISTER_(TestObject, QBB_TEST_GUILESS_MAIN_IMPL_(TestObject))

// `function` must be unique in its folder: a group may compile several files as one unit.
#define QBB_TEST_ENTRY_MAIN(function, argc, argv)                       \
    static int function(int argc, char** argv);                         \
    [[maybe_unused]] static const bool qbb_test_registered_##function = \
        qbb_test::register_entry(__FILE__, &function);                  \
    static int function(int argc, char** argv)

#else

#define QBB_TEST_MAIN(TestObject) QTEST_MAIN(TestObject)
#define QBB_TEST_GUILESS_MAIN(TestObject) QTEST_GUILESS_MAIN(TestObject)
#define QBB_TEST_ENTRY_MAIN(function, argc, argv) int main(int argc, char** argv)

#endif
