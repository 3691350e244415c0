# Own libraries linking in a loop below a sound entry.
set(KESH_GRAPH_OWN "a;b;c;d")
set(KESH_GRAPH_OPAQUE "")
set(KESH_GRAPH_ROOTS "a")
set(KESH_GRAPH_FORBIDDEN "Qt6::Widgets")
set(KESH_GRAPH_DEPS_a "b;Qt6::Core")
set(KESH_GRAPH_DEPS_b "c")
set(KESH_GRAPH_DEPS_c "d;Qt6::Core")
set(KESH_GRAPH_DEPS_d "b")
