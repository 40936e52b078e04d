# qw_library(name SOURCES ... DEPS ...): a static library of the tree, headers found from the root.
function(qw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)   # a folder with headers only, so far
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} ${scope} ${A_DEPS})
  endif()
endfunction()

# qw_test(name LABEL label SOURCES ... DEPS ... [MAIN file]): one GoogleTest binary, its cases
# labelled by folder. MAIN names a main of the test's own (widget tests create their QApplication there).
# Every main starts by giving the process folders of its own (tests/support/TestIsolation.h); test data
# of tests/support is found through QW_TEST_SUPPORT_DIR, never through the source file's own path.
function(qw_test name)
  cmake_parse_arguments(A "" "LABEL;MAIN" "SOURCES;DEPS" ${ARGN})
  if(A_MAIN)
    add_executable(${name} ${A_SOURCES} ${A_MAIN})
    target_link_libraries(${name} PRIVATE ${A_DEPS} qw_test_isolation GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} qw_test_main GTest::gtest GTest::gmock)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QW_TEST_SUPPORT_DIR="${PROJECT_SOURCE_DIR}/tests/support")
  if(QW_TSAN AND NOT name IN_LIST QW_THREADED_TESTS)
    # The thread-sanitizer build runs the tests of the threaded units only; the others stay defined (their
    # folders still set them up) but are neither built nor listed.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(QW_TSAN)
    add_dependencies(threaded_tests ${name})
  endif()
  # Listed when ctest runs, under its environment (offscreen Qt). Tests of the older build (their name
  # holds "Older" or "BothBuilds", or starts with "Builds") carry the label "older" as well.
  gtest_discover_tests(${name}
    TEST_FILTER "-*Older*:*BothBuilds*:*.Builds*"
    PROPERTIES LABELS ${A_LABEL}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name}
    TEST_FILTER "*Older*:*BothBuilds*:*.Builds*"
    TEST_LIST ${name}_OLDER_TESTS
    PROPERTIES LABELS ${A_LABEL}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # A property list cannot pass through the discovery, so the second label is added after it.
  set(labels "${CMAKE_CURRENT_BINARY_DIR}/${name}_older_labels.cmake")
  file(WRITE "${labels}" "foreach(t IN LISTS ${name}_OLDER_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${A_LABEL};older\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels}")
endfunction()

# qw_folder_library(name DEPS ...): a library of every .cpp in the current folder, so that units
# can be added without touching the list.
function(qw_folder_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  qw_library(${name} SOURCES ${sources} DEPS ${A_DEPS})
endfunction()

# qw_test_folder(LABEL label DEPS ... [MAIN file] [SOURCES ...] [DEFINITIONS ...] [DEPENDS ...]): one
# test binary per *_test.cpp in the current folder; support/*.cpp and SOURCES are linked into each, each
# gets the compile DEFINITIONS and is built after the DEPENDS targets.
function(qw_test_folder)
  cmake_parse_arguments(A "" "LABEL;PREFIX;MAIN" "DEPS;SOURCES;DEFINITIONS;DEPENDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    qw_test(${A_PREFIX}${base} LABEL ${A_LABEL} SOURCES ${src} ${support} ${A_SOURCES} DEPS ${A_DEPS} MAIN ${A_MAIN})
    if(A_DEFINITIONS)
      target_compile_definitions(${A_PREFIX}${base} PRIVATE ${A_DEFINITIONS})
    endif()
    if(A_DEPENDS)
      add_dependencies(${A_PREFIX}${base} ${A_DEPENDS})
    endif()
  endforeach()
endfunction()
