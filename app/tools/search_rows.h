#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QAbstractListModel>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <map>
#include <optional>
#include <vector>

class QPainter;

namespace sarn {

// Where a grid cell's picture comes from. A local path is offered only when this device created
// it for that message (SentFiles), and only an absolute path that names no network share or
// device: a path that a peer wrote into a message names a file on the peer's machine at best, and
// at worst a share that the system would contact (handing over the user's credentials) just to
// show a thumbnail. An address is offered only when it is the service's own.
struct ThumbSource {
    std::optional<QString> localPath;
    // Passed through Config::secureUrl; empty when the message has none.
    QString url;
    bool video = false;
};
ThumbSource thumbSource(const chatcore::Message &message);

// The search hits of one run, newest first, as rows of a list or cells of the picture grid.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { text, file, thumb };
    enum Role {
        SenderRole = Qt::UserRole + 1, // the sender label
        TimeRole,                      // the time label
        BodyRole,                      // the highlighted text: message text or file name
        ImageRole,                     // the loaded thumbnail (QImage), null while none
        VideoRole,                     // bool
    };

    using QAbstractListModel::QAbstractListModel;

    void setResults(Kind kind, std::vector<chatcore::Message> results, QStringList words);
    Kind kind() const { return _kind; }
    const QStringList &words() const { return _words; }
    const std::vector<chatcore::Message> &results() const { return _results; }
    const chatcore::Message *messageAt(int row) const;

    // "我" for the signed-in user, else the remark, else the sender's nickname.
    static QString senderLabel(const chatcore::Message &message);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    static kit::Task<> _loadThumb(QPointer<SearchResultsModel> self, quint64 generation, int row,
                                  ThumbSource source);

    Kind _kind = Kind::text;
    std::vector<chatcore::Message> _results;
    QStringList _words;
    quint64 _generation = 0;
    // By row, for the current results; a row without an entry has not been asked for yet.
    mutable std::map<int, QImage> _thumbs;
};

// Paints the rows of SearchResultsModel: the text row, the file row or the grid cell.
class SearchRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPadH = 16;
    static constexpr int kPadV = 10;
    static constexpr int kFileIcon = 36;
    static constexpr int kBodySize = 15; // px
    static constexpr int kMetaSize = 12; // px
    static constexpr int kMaxLines = 2;
    static constexpr int kPlayIcon = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The side of a grid cell, in logical pixels; the grid sets it from its width.
    int thumbSize = 80;

    static QFont bodyFont();
    static QFont metaFont();
};

// Lays out `text` at `width` in at most `maxLines` lines, the last one cut with "…" when the
// text goes on; marked characters are drawn bold (weight 600) in `accent`. Paints when a painter
// is given; returns the height used either way.
int paintHighlighted(QPainter *painter, QPointF topLeft, int width, const QString &text,
                     const std::vector<bool> &marks, const QFont &font, const QColor &color,
                     const QColor &accent, int maxLines);

} // namespace sarn
