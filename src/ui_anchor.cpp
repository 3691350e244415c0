// Anchors the kesh_ui library until its first screen lands.
