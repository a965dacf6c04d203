// Short names for folders and files in lists where the whole path would not fit.
#pragma once

#include <QStringList>

namespace velloran::app {

// Each path's last component, with as many parent folders in front of it as it takes to tell it
// apart from the other paths of the list ("Kits/samples" and "Loops/samples"); letter case does not
// tell names apart. A root ("/", "C:\") is shown by its whole text.
QStringList folder_labels(const QStringList& paths);

}  // namespace velloran::app
