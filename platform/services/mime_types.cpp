#include "platform/services/mime_types.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace tb
{

std::optional<std::string> mimeTypeForExtension(std::string_view extension)
{
    if (extension.empty())
        return std::nullopt;
    QString name = QStringLiteral("file.") +
                   QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())).toLower();
    QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // For a name it does not know the database answers its default type: that is no answer.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name().toStdString();
}

} // namespace tb
