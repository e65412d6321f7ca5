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

# qbb_add_test(NAME name SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...] [TIMEOUT s])
# QtTest executables run by CTest; widget tests use the offscreen platform.
function(qbb_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE qbb_settings Qt5::Test ${T_LIBS})
    qbb_test_code(${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(QBB_PCH)
        qbb_links_widgets(widgets ${T_LIBS})
        if(widgets)
            target_precompile_headers(${T_NAME} REUSE_FROM qbb_test_pch_widgets)
        else()
            target_precompile_headers(${T_NAME} REUSE_FROM qbb_test_pch)
        endif()
        # A test's moc file is nearly always empty (its classes' moc output is included by the
        # test source): loading the header image would cost it about 2 s instead of nothing.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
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

# Precompiled third-party headers for the libraries with many sources: Qt, nlohmann::json and QCoro
# are most of each file's compile time. `WIDGETS` adds the Qt Widgets headers the window uses.
option(QBB_PCH "Precompile the heavy third-party headers of the larger libraries" ON)
function(qbb_precompile_headers target)
    cmake_parse_arguments(P "WIDGETS" "" "" ${ARGN})
    if(NOT QBB_PCH)
        return()
    endif()
    set(headers <QString> <QStringList> <QDir> <QFile> <QDateTime> <QRegularExpression>
        <nlohmann/json.hpp> <qcoro/qcorotask.h> <functional> <optional> <string> <vector>)
    if(P_WIDGETS)
        list(APPEND headers <QWidget> <QLabel> <QLineEdit> <QPushButton> <QCheckBox> <QComboBox>
             <QListWidget> <QVBoxLayout> <QHBoxLayout> <QFormLayout> <QGroupBox> <QMessageBox>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Two precompiled headers shared by every test binary, one without and one with Qt Widgets: most
# of a test file's compile time is spent on Qt, nlohmann::json and QCoro. The Qt module macros
# (QT_GUI_LIB, ...) must match between a header and its users, so a test takes the one whose
# modules it links; QtTest looks at them too and stays out.
if(QBB_PCH)
    set(qbb_test_headers <QtCore/QtCore> <nlohmann/json.hpp> <qcoro/qcorotask.h>
        <chrono> <functional> <memory> <optional> <string> <vector>)
    add_library(qbb_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(qbb_test_pch
        PRIVATE qbb_settings Qt5::Core QCoro5::Core nlohmann_json::nlohmann_json)
    target_precompile_headers(qbb_test_pch PRIVATE ${qbb_test_headers})
    qbb_test_code(qbb_test_pch)
    add_library(qbb_test_pch_widgets STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(qbb_test_pch_widgets
        PRIVATE qbb_settings Qt5::Widgets QCoro5::Core nlohmann_json::nlohmann_json)
    target_precompile_headers(qbb_test_pch_widgets PRIVATE ${qbb_test_headers}
        <QtWidgets/QtWidgets>)
    qbb_test_code(qbb_test_pch_widgets)
endif()

# Sets `out` to TRUE when any of the targets links Qt Widgets, directly or through its libraries.
function(qbb_links_widgets out)
    set(pending ${ARGN})
    set(seen)
    while(pending)
        list(POP_FRONT pending lib)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib STREQUAL "Qt5::Widgets")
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
