find_program(KESH_CCACHE ccache)
if(KESH_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESH_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESH_CCACHE})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wpedantic)
# QCoro and Qt headers are system headers; our own code is held to no warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
endif()

if(KESH_SANITIZE)
  # UBSan's null and alignment checks instrument every pointer access and take
  # about a third of the compile time of this build; AddressSanitizer already
  # stops at a null dereference, and x86 has no alignment faults to find.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees through the sanitizer's checks and reports
  # optionals and variants as maybe uninitialized; the normal build keeps it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Sets where a product lands in the bundle and how it finds its siblings.
function(kesh_bundle_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${KESH_LIB_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()
