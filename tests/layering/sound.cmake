# A diamond, and Widgets kept inside an opaque shared library and used by a
# library that is not headless: both are fine.
set(KESH_GRAPH_OWN "core_a;left;right;base;kesh_runtime;screens")
set(KESH_GRAPH_OPAQUE "kesh_runtime")
set(KESH_GRAPH_ROOTS "core_a;left")
set(KESH_GRAPH_FORBIDDEN "Qt6::Widgets")
set(KESH_GRAPH_DEPS_core_a "left;right")
set(KESH_GRAPH_DEPS_left "base")
set(KESH_GRAPH_DEPS_right "base;kesh_runtime")
set(KESH_GRAPH_DEPS_base "Qt6::Core")
set(KESH_GRAPH_DEPS_kesh_runtime "Qt6::Core;Qt6::Widgets")
set(KESH_GRAPH_IFACE_kesh_runtime "Qt6::Core")
set(KESH_GRAPH_DEPS_screens "core_a;Qt6::Widgets")
