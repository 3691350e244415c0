# Build time on small machines: unity builds (on in the CI build: a third of
# the compile time of a cold build; ccache keeps each batch, which any change
# to one of its sources recompiles), precompiled headers shared by the targets
# that compile alike (opt-in: ccache cannot keep compiles that use them) and a
# faster linker. Included before any target is defined.
option(KESH_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(KESH_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
option(KESH_PCH "Precompile the common STL, Qt, QCoro and test headers (GCC only)" OFF)
if(KESH_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Clang rejects a precompiled header built with other flags, and the fuzz
  # targets add their own.
  message(FATAL_ERROR "KESH_PCH needs GCC")
endif()
if(KESH_PCH)
  # A header precompiled without -pthread is refused where a library's flags
  # add it (GStreamer's do); Qt needs threads anyway.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-pthread>)
endif()

if(KESH_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESH_UNITY_BATCH})
  # GCC warns of a class in a header that holds or derives from a type of an
  # anonymous namespace; in a unity build every source is an included file, so
  # each test fixture and coroutine frame using a file-local type would warn.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# Sources compiled on their own in unity builds: the first two as their
# file-local helpers share names (and signatures) with another source of their
# target, the records as each is heavy enough to keep a core busy on its own.
set(kesh_unity_alone
  server/social/pairs_routes.cpp
  server/social/moments_routes.cpp
  openim/client/records_elems.cpp
  openim/client/records_messages.cpp
  openim/client/records_people.cpp)
function(kesh_unity_exclusions)
  foreach(path IN LISTS kesh_unity_alone)
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${path} DIRECTORY)
    if(EXISTS ${dir}/CMakeLists.txt)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${path} DIRECTORY ${dir}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# mold, else lld, else the system linker.
find_program(KESH_MOLD mold)
find_program(KESH_LLD ld.lld)
if(KESH_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(KESH_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Headers precompiled for every target of a family; each holds the previous one.
set(kesh_pch_core_headers
  <algorithm> <chrono> <cmath> <functional> <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QObject> <QPointer> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QUuid> <QVariant> <qcoro/qcorotask.h> <qcoro/qcorosignal.h>)
set(kesh_pch_ui_headers ${kesh_pch_core_headers}
  <QApplication> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
  <QPainterPath> <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)
# A consumer must define every macro its header was compiled with: QtTest is left
# out, as it defines the test's own folder and includes more or less depending
# on the Qt modules linked.
set(kesh_pch_test_headers ${kesh_pch_ui_headers} <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir>)
set(kesh_pch_core_libs Qt6::Core QCoro6::Core)
set(kesh_pch_ui_libs Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core)
set(kesh_pch_test_libs Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core GTest::gtest GTest::gmock)

# Every target whose usage requirements reach <target>'s compilation: what it
# links, and what those targets pass on to their users (link-only items and
# the private links of the targets below are not passed on).
function(kesh_usage_closure out target)
  set(seen "")
  set(queue ${target})
  set(root ON)
  list(LENGTH queue left)
  while(left GREATER 0)
    list(POP_FRONT queue t)
    if(root)
      get_target_property(links ${t} LINK_LIBRARIES)
      set(root OFF)
    else()
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    # Imported targets of other folders are not visible here: kept as names.
    set(names "")
    foreach(item IN LISTS links)
      if(item MATCHES "^::@" OR item MATCHES "^\\$<LINK_ONLY:")
        continue()
      elseif(item MATCHES "\\$<")
        string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" found "${item}")
        list(APPEND names ${found})
      else()
        list(APPEND names ${item})
      endif()
    endforeach()
    foreach(dep IN LISTS names)
      if(TARGET ${dep})
        get_target_property(real ${dep} ALIASED_TARGET)
        if(real)
          set(dep ${real})
        endif()
      endif()
      if(NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        if(TARGET ${dep})
          list(APPEND queue ${dep})
        endif()
      endif()
    endforeach()
    list(LENGTH queue left)
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The target that precompiles the headers of <family> for targets with the given
# symbol visibility, defined on first use.
function(kesh_pch_target out family hidden)
  set(name kesh_pch_${family})
  if(hidden)
    string(APPEND name _hidden)
  endif()
  if(NOT TARGET ${name})
    set(source ${CMAKE_BINARY_DIR}/kesh_pch/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled headers only.\n")
    if(family STREQUAL "test" AND NOT TARGET GTest::gtest)
      find_package(GTest REQUIRED) # found in the tests' folder, seen only there
    endif()
    add_library(${name} STATIC ${source})
    target_link_libraries(${name} PRIVATE ${kesh_pch_${family}_libs})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
    if(hidden)
      set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    set(headers "")
    foreach(h IN LISTS kesh_pch_${family}_headers)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Gives every C++ target of the project the precompiled headers of its family:
# test programs (GoogleTest linked), widget code (Qt Widgets linked) or the
# headless rest (Qt Core linked). Called once every target is defined.
function(kesh_precompile_headers)
  if(NOT KESH_PCH)
    return()
  endif()
  kesh_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        OR t MATCHES "^kesh_pch_")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(sources ${t} SOURCES)
    if(own OR reused OR NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    kesh_usage_closure(closure ${t})
    if(closure MATCHES "(^|;)GTest::")
      set(family test)
    elseif("Qt6::Widgets" IN_LIST closure)
      set(family ui)
    elseif("Qt6::Core" IN_LIST closure)
      set(family core)
    else()
      continue()
    endif()
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    set(hidden OFF)
    if(visibility STREQUAL "hidden")
      set(hidden ON)
    endif()
    kesh_pch_target(pch ${family} ${hidden})
    target_precompile_headers(${t} REUSE_FROM ${pch})
  endforeach()
endfunction()

# moc without the system include folders for every target that runs it (see
# cmake/moc_own_includes.sh.in). Called once every target is defined.
# Off by default: without Qt's headers moc does not add includes of the Qt
# headers that declare its classes' argument types, nor the argument-type
# registration of types Qt's headers declare (which Qt 6 also takes from the
# compile-time type tables); the CI build turns it on.
option(KESH_FAST_MOC "Run moc without the system include folders" OFF)
function(kesh_fast_moc)
  if(NOT KESH_FAST_MOC OR NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(real_moc Qt6::moc IMPORTED_LOCATION)
  if(NOT real_moc)
    return()
  endif()
  set(KESH_REAL_MOC ${real_moc})
  set(wrapper ${CMAKE_BINARY_DIR}/kesh_moc/moc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_own_includes.sh.in ${wrapper}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
  kesh_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

