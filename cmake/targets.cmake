# How our own code is compiled.
add_library(qx_options INTERFACE)
# Tests (QX_TESTS_TARGET set) compare numbers of mixed types all the time, so they leave the
# conversion warnings out.
target_compile_options(qx_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QX_TESTS_TARGET>>>:-Wconversion -Wno-sign-conversion>
  -Wimplicit-fallthrough -Wno-missing-field-initializers -Werror)
if(WIN32)
  target_compile_definitions(qx_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# The sources below FOLDER, for this target system.
function(qx_sources variable folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  # posix/ stands in for the system on Linux; windows/ holds what only the system can do.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/${folder}/posix/")
  else()
    list(FILTER sources EXCLUDE REGEX "/${folder}/windows/")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# One folder of src/ as the library qx_FOLDER, which may call the libraries that follow.
function(qx_layer folder)
  qx_sources(sources ${folder})
  if(NOT sources)
    add_library(qx_${folder} INTERFACE)
    target_link_libraries(qx_${folder} INTERFACE ${ARGN})
    return()
  endif()
  add_library(qx_${folder} STATIC ${sources})
  target_include_directories(qx_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qx_${folder} PUBLIC qx_options ${ARGN})
endfunction()

# Makes TARGET an in-process COM server: the four Dll* functions are all that it exports.
function(qx_com_server target)
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/exports.def)
  else()
    target_link_options(${target} PRIVATE
      LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  endif()
endfunction()
