#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;
struct Recording;

/// The question before a recording goes to 最近删除, the same from the editor, the details'
/// … menu and the Delete key. 取消 is its default: Return never removes.
namespace RemovalQuestion {

/// A window-modal alert over parent for recording as it is now; confirmed runs on 移除.
/// It deletes itself when closed.
QMessageBox *open(const Recording &recording, QWidget *parent, std::function<void()> confirmed);

/// What the alert says below its question: where the recording goes and for how long.
QString explanation();

} // namespace RemovalQuestion
