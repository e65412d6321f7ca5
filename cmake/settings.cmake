# One interface target carries the compile settings every target of the project shares.
add_library(qbb_settings INTERFACE)
target_compile_features(qbb_settings INTERFACE cxx_std_20)
# Warnings for our own code; Qt and the other libraries come in as system headers and stay quiet.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(qbb_settings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast
        -Wconversion -Wimplicit-fallthrough)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(qbb_settings INTERFACE -Wduplicated-cond -Wuseless-cast)
    else()
        # clang's -Wconversion also turns on -Wsign-conversion, which g++'s does not; both
        # compilers check the same conversions.
        target_compile_options(qbb_settings INTERFACE -Wno-sign-conversion)
    endif()
    if(QBB_WERROR)
        target_compile_options(qbb_settings INTERFACE -Werror)
    endif()
elseif(MSVC)
    target_compile_options(qbb_settings INTERFACE /W4 /permissive- /Zc:__cplusplus /utf-8)
    if(QBB_WERROR)
        target_compile_options(qbb_settings INTERFACE /WX)
    endif()
endif()
# clang enables coroutines with C++20 itself; g++ 12 needs the switch.
target_compile_options(qbb_settings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-fcoroutines>)
target_compile_definitions(qbb_settings INTERFACE QT_NO_KEYWORDS)
if(QBB_SANITIZE AND NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "QBB_SANITIZE needs GCC or Clang")
endif()
if(QBB_SANITIZE)
    target_compile_options(qbb_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(qbb_settings INTERFACE -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # clang 14 reports false function-type mismatches in coroutine frames.
        target_compile_options(qbb_settings INTERFACE -fno-sanitize=function)
    endif()
endif()
if(QBB_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets add the fuzzer's main. clang 14
    # reports false function-type mismatches in coroutine frames, hence no "function" check.
    target_compile_options(qbb_settings INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(qbb_settings INTERFACE -fsanitize=address,undefined)
endif()

# Faster builds for the test command (both off for a developer's build by default):
# - QBB_LINKER picks the linker (e.g. lld: a test binary links in about a third of ld's time);
# - CMAKE_UNITY_BUILD compiles a library's sources a few at a time in one unit; g++ then takes
#   every included source for a header and warns about its anonymous-namespace types in
#   coroutine frames, a warning that holds only for real headers;
# - QBB_TEST_FLAGS are extra compile flags for test code only (e.g. -O1: the test sources do
#   not need the product's optimisation, and compile a fifth faster without it).
set(QBB_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(QBB_LINKER)
    target_link_options(qbb_settings INTERFACE -fuse-ld=${QBB_LINKER})
endif()
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qbb_settings INTERFACE -Wno-subobject-linkage)
endif()
set(QBB_TEST_FLAGS "" CACHE STRING "Extra compile flags for test code")
separate_arguments(qbb_test_flags NATIVE_COMMAND "${QBB_TEST_FLAGS}")
# qbb_test_code(target): marks a target as test code (QBB_TEST_FLAGS).
function(qbb_test_code target)
    target_compile_options(${target} PRIVATE ${qbb_test_flags})
endfunction()

# qbb_add_test(NAME name SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...] [TIMEOUT s]
#               [DEFINITIONS d ...] [INCLUDES dir ...] [DEPENDS target ...] [OWN_BINARY])
# QtTest executables run by CTest; widget tests use the offscreen platform. DEFINITIONS and
# INCLUDES are compile definitions and include folders of the test's code, DEPENDS targets it
# starts and so needs built first.
#
# In a folder that calls qbb_test_group(<name>) first, the tests go into group binaries instead of
# one binary each: the files (which use QBB_TEST_MAIN and friends from common/test_main.h) are
# compiled a few to a unit and linked once, and each CTest entry still runs one file's tests in a
# process of its own under the test's old name. A folder's tests split into several groups by what
# changes a whole process: entering a private network or mount namespace before main, and the Qt
# modules that pick QTEST_MAIN's application class. OWN_BINARY keeps a test out of the groups (a
# binary that other tests start by its target name).
macro(qbb_test_group name)
    set(QBB_TEST_GROUP ${name})
endmacro()
# Files per unit in a group binary: enough to share the template instantiations they all repeat,
# few enough that a two-core machine keeps both cores busy to the end.
set(QBB_TEST_UNITY_BATCH 3 CACHE STRING "Test files per compile unit in a group test binary")
function(qbb_add_test)
    cmake_parse_arguments(T "OWN_BINARY" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS;DEFINITIONS;INCLUDES;DEPENDS" ${ARGN})
    qbb_links(widgets Qt5::Widgets ${T_LIBS})
    if(QBB_TEST_GROUP AND NOT T_OWN_BINARY)
        qbb_links(gui Qt5::Gui ${T_LIBS})
        set(target test_${QBB_TEST_GROUP})
        foreach(lib IN ITEMS qbb_private_network qbb_private_mounts)
            if(lib IN_LIST T_LIBS)
                string(REPLACE qbb_private "" suffix ${lib})
                string(APPEND target ${suffix})
            endif()
        endforeach()
        if(widgets)
            string(APPEND target _widgets)
        elseif(gui)
            string(APPEND target _gui)
        endif()
        if(NOT TARGET ${target})
            add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/common/test_main.cpp)
            target_link_libraries(${target} PRIVATE qbb_settings Qt5::Test qbb_test_common)
            target_compile_definitions(${target} PRIVATE QBB_TEST_GROUP)
            set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QBB_TEST_UNITY_BATCH})
            qbb_test_code(${target})
            qbb_test_pch(${target} ${widgets})
        endif()
        set(entry)
        foreach(source IN LISTS T_SOURCES)
            if(source MATCHES "\\.cpp$")
                get_filename_component(entry ${source} NAME_WE)
                break()
            endif()
        endforeach()
        target_sources(${target} PRIVATE ${T_SOURCES})
        add_test(NAME ${T_NAME} COMMAND ${target} ${entry} ${T_NAME})
    else()
        set(target ${T_NAME})
        add_executable(${target} ${T_SOURCES})
        target_link_libraries(${target} PRIVATE qbb_settings Qt5::Test qbb_test_common)
        qbb_test_code(${target})
        qbb_test_pch(${target} ${widgets})
        add_test(NAME ${T_NAME} COMMAND ${target})
    endif()
    target_link_libraries(${target} PRIVATE ${T_LIBS})
    if(T_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${T_DEFINITIONS})
    endif()
    if(T_INCLUDES)
        target_include_directories(${target} PRIVATE ${T_INCLUDES})
    endif()
    if(T_DEPENDS)
        add_dependencies(${target} ${T_DEPENDS})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# qbb_test_pch(target widgets): the shared precompiled test header, with Qt Widgets or without.
function(qbb_test_pch target widgets)
    if(NOT QBB_PCH)
        return()
    endif()
    if(widgets)
        target_precompile_headers(${target} REUSE_FROM qbb_test_pch_widgets)
    else()
        target_precompile_headers(${target} REUSE_FROM qbb_test_pch)
    endif()
    # A test's moc file is nearly always empty (its classes' moc output is included by the test
    # source): loading the header image would cost it about 2 s instead of nothing.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Precompiled third-party headers for the libraries with many sources: Qt and nlohmann::json
# are most of each file's compile time. `WIDGETS` adds the Qt Widgets headers the window uses.
option(QBB_PCH "Precompile the heavy third-party headers of the larger libraries" ON)
function(qbb_precompile_headers target)
    cmake_parse_arguments(P "WIDGETS" "" "" ${ARGN})
    if(NOT QBB_PCH)
        return()
    endif()
    set(headers <QString> <QStringList> <QDir> <QFile> <QDateTime> <QRegularExpression>
        <nlohmann/json.hpp> <coroutine> <functional> <optional> <string> <vector>)
    if(P_WIDGETS)
        list(APPEND headers <QWidget> <QLabel> <QLineEdit> <QPushButton> <QCheckBox> <QComboBox>
             <QListWidget> <QVBoxLayout> <QHBoxLayout> <QFormLayout> <QGroupBox> <QMessageBox>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Two precompiled headers shared by every test binary, one without and one with Qt Widgets: most
# of a test file's compile time is spent on Qt and nlohmann::json. The Qt module macros
# (QT_GUI_LIB, ...) must match between a header and its users, so a test takes the one whose
# modules it links; QtTest looks at them too and stays out.
if(QBB_PCH)
    set(qbb_test_headers <QtCore/QtCore> <nlohmann/json.hpp> <coroutine>
        <chrono> <functional> <memory> <optional> <string> <vector>)
    add_library(qbb_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(qbb_test_pch
        PRIVATE qbb_settings Qt5::Core nlohmann_json::nlohmann_json)
    target_precompile_headers(qbb_test_pch PRIVATE ${qbb_test_headers})
    qbb_test_code(qbb_test_pch)
    add_library(qbb_test_pch_widgets STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(qbb_test_pch_widgets
        PRIVATE qbb_settings Qt5::Widgets nlohmann_json::nlohmann_json)
    target_precompile_headers(qbb_test_pch_widgets PRIVATE ${qbb_test_headers}
        <QtWidgets/QtWidgets>)
    qbb_test_code(qbb_test_pch_widgets)
endif()

# qbb_links(out wanted targets...): sets `out` to TRUE when any of the targets links `wanted`,
# directly or through its libraries.
function(qbb_links out wanted)
    set(pending ${ARGN})
    set(seen)
    while(pending)
        list(POP_FRONT pending lib)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib STREQUAL wanted)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${lib} OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        get_target_property(type ${lib} TYPE)
        get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
        if(more)
            list(APPEND pending ${more})
        endif()
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(more ${lib} LINK_LIBRARIES)
            if(more)
                list(APPEND pending ${more})
            endif()
        endif()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# moc's generated code casts each signal to its own type, which -Wuseless-cast reports; the
# warning is relaxed for the generated moc sources of `dir` and its subfolders only.
function(qbb_relax_generated_moc dir)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(automoc ${target} AUTOMOC)
        if(NOT automoc)
            continue()
        endif()
        get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
        if(NOT autogen_dir)
            get_target_property(binary_dir ${target} BINARY_DIR)
            set(autogen_dir ${binary_dir}/${target}_autogen)
        endif()
        set_source_files_properties(${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS -Wno-useless-cast)
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qbb_relax_generated_moc(${subdir})
    endforeach()
endfunction()
