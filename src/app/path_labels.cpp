#include "app/path_labels.h"

#include <QDir>
#include <QRegularExpression>

#include <vector>

namespace velloran::app {
namespace {

QStringList components(const QString& path)
{
#ifdef _WIN32
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
#else
    static const QRegularExpression separators(QStringLiteral("/"));
#endif
    QStringList parts = path.split(separators, Qt::SkipEmptyParts);
    // A drive alone ("C:") is a root, shown whole like "/".
    if (parts.size() == 1 && parts.front().endsWith(u':')) parts.clear();
    return parts;
}

}  // namespace

QStringList folder_labels(const QStringList& paths)
{
    std::vector<QStringList> parts;
    for (const QString& path : paths) parts.push_back(components(path));
    std::vector<qsizetype> depth(paths.size(), 1);
    const auto label = [&](qsizetype i) {
        if (parts[i].isEmpty()) return paths[i];
        return parts[i].mid(parts[i].size() - std::min(depth[i], parts[i].size())).join(QDir::separator());
    };

    // Every path whose label another path shares takes one more parent, until none is shared or
    // the paths have no parents left.
    for (bool deepened = true; deepened;) {
        deepened = false;
        std::vector<bool> shared(paths.size(), false);
        for (qsizetype i = 0; i < paths.size(); ++i)
            for (qsizetype j = i + 1; j < paths.size(); ++j)
                if (label(i).compare(label(j), Qt::CaseInsensitive) == 0) shared[i] = shared[j] = true;
        for (qsizetype i = 0; i < paths.size(); ++i)
            if (shared[i] && depth[i] < parts[i].size()) {
                ++depth[i];
                deepened = true;
            }
    }
    QStringList labels;
    for (qsizetype i = 0; i < paths.size(); ++i) labels << label(i);
    return labels;
}

}  // namespace velloran::app
