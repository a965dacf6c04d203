#include "app/path_labels.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>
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
    const auto count = static_cast<std::size_t>(paths.size());
    std::vector<QStringList> parts;
    for (const QString& path : paths) parts.push_back(components(path));
    std::vector<qsizetype> depth(count, 1);
    const auto label = [&](std::size_t i) {
        if (parts[i].isEmpty()) return paths[static_cast<qsizetype>(i)];
        return parts[i].mid(parts[i].size() - std::min(depth[i], parts[i].size())).join(QDir::separator());
    };
    std::vector<QString> labels(count);
    for (std::size_t i = 0; i < count; ++i) labels[i] = label(i);

    // Every path whose label another path shares takes one more parent, until none is shared or
    // the paths have no parents left. Sorted, equal labels stand side by side, so a round costs
    // n log n comparisons however many folders there are, not one for every pair.
    const auto equal = [&](std::size_t a, std::size_t b) { return labels[a].compare(labels[b], Qt::CaseInsensitive) == 0; };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (bool deepened = true; deepened;) {
        deepened = false;
        std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
            return labels[a].compare(labels[b], Qt::CaseInsensitive) < 0;
        });
        for (std::size_t first = 0; first < count;) {
            std::size_t end = first + 1;
            while (end < count && equal(order[first], order[end])) ++end;
            for (std::size_t k = first; end - first > 1 && k < end; ++k) {
                const std::size_t i = order[k];
                if (depth[i] >= parts[i].size()) continue;
                ++depth[i];
                labels[i] = label(i);
                deepened = true;
            }
            first = end;
        }
    }
    return QStringList(labels.begin(), labels.end());
}

}  // namespace velloran::app
