# The daemons' code in layers. Each layer is a static library whose PUBLIC
# include directory holds only the headers the layers above may use, and
# which links only the layers below it, so an include in the wrong direction
# does not compile. `ctest -L layers` shows it, one include a case.

# daemon_layer(TARGET DIR DEPENDENCIES...): a layer from DIR/src/*.cpp, its
# public headers in DIR/include.
function(daemon_layer target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/src)
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# layer_include_check(TARGET HEADER compiles|fails): one case that compiles
# an include of HEADER (as "prefix/name.hpp") with exactly the include path
# TARGET's own sources get. The wrong-direction ones must fail; the
# right-direction ones show the check itself works.
set(HIBRIX_CHECK_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/check-include.sh)
function(layer_include_check target header expect)
  if(NOT HIBRIX_BUILD_TESTS)
    return()
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" name "layers_${target}_includes_${header}")
  # A header-only layer has no sources of its own: what it offers is its path.
  get_target_property(type ${target} TYPE)
  set(property INCLUDE_DIRECTORIES)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(property INTERFACE_INCLUDE_DIRECTORIES)
  endif()
  add_test(NAME ${name} COMMAND sh ${HIBRIX_CHECK_INCLUDE} ${CMAKE_CXX_COMPILER}
    ${header} "$<TARGET_PROPERTY:${target},${property}>")
  if(expect STREQUAL "fails")
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE LABELS layers)
  else()
    set_tests_properties(${name} PROPERTIES LABELS layers)
  endif()
endfunction()
