#pragma once

class QLineEdit;

namespace kesh::ui {

// Names the clear button a field shows while it holds text (setClearButtonEnabled),
// which assistive tools otherwise read as an unnamed button.
void nameClearButton(QLineEdit* field);

} // namespace kesh::ui
