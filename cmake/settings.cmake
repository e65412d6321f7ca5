# One interface target carries the compile settings every target of the project shares.
add_library(qbb_settings INTERFACE)
target_compile_features(qbb_settings INTERFACE cxx_std_20)
target_compile_options(qbb_settings INTERFACE -Wall -Wextra)
# clang enables coroutines with C++20 itself; g++ 12 needs the switch.
target_compile_options(qbb_settings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-fcoroutines>)
target_compile_definitions(qbb_settings INTERFACE QT_NO_KEYWORDS)
if(QBB_WERROR)
    target_compile_options(qbb_settings INTERFACE -Werror)
endif()
if(QBB_SANITIZE)
    target_compile_options(qbb_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(qbb_settings INTERFACE -fsanitize=address,undefined)
endif()
if(QBB_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets add the fuzzer's main. clang 14
    # reports false function-type mismatches in coroutine frames, hence no "function" check.
    target_compile_options(qbb_settings INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(qbb_settings INTERFACE -fsanitize=address,undefined)
endif()

# qbb_add_test(NAME name SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...] [TIMEOUT s])
# QtTest executables run by CTest; widget tests use the offscreen platform.
function(qbb_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE qbb_settings Qt5::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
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
