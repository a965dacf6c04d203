// The samples opened lately, offered on the "Browse files" button's right-click.
#include "app/app.h"

#include "app/name_text.h"
#include "app/path_labels.h"

#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

namespace velloran::app {

QMenu* App::recent_files_menu()
{
    QStringList present;
    for (const std::string& file : places.recent_files) {
        const QString path = to_qstring(file);
        if (QFileInfo(path).isFile()) present << path;  // moved or deleted files are left out
    }
    auto* menu = new QMenu(root);
    if (present.isEmpty()) menu->addAction(QStringLiteral("No recent samples"))->setEnabled(false);
    const QStringList labels = folder_labels(present);
    for (qsizetype i = 0; i < present.size(); ++i) {
        QAction* entry = menu->addAction(labels[i]);
        entry->setToolTip(present[i]);
        entry->setEnabled(!busy);
        connect(entry, &QAction::triggered, this, [this, path = present[i]] { load(path); });
    }
    menu->setToolTipsVisible(true);
    return menu;
}

}  // namespace velloran::app
