# qw_form_resources(<library>): compiles every *.form file of the calling folder into the program.
# Each definition becomes a generated .cpp that registers its text under the file's name; the
# generated files form the library <library>_forms, linked whole into everything that links
# <library>, so that no definition is dropped for want of a reference.
set(QW_FORM_RESOURCE_GEN ${CMAKE_CURRENT_LIST_DIR}/FormResourceGen.cmake CACHE INTERNAL "")

function(qw_form_resources target)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.form)
  if(NOT forms)
    return()
  endif()
  set(generated)
  foreach(form IN LISTS forms)
    get_filename_component(name ${form} NAME)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/forms/${name}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${form} -DOUT=${out} -DNAME=${name} -P ${QW_FORM_RESOURCE_GEN}
      DEPENDS ${form} ${QW_FORM_RESOURCE_GEN}
      COMMENT "Form definition ${name}"
      VERBATIM)
    list(APPEND generated ${out})
  endforeach()
  add_library(${target}_forms STATIC ${generated})
  target_link_libraries(${target}_forms PUBLIC platform_classes)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_forms>")
  else()
    target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_forms>")
  endif()
endfunction()
