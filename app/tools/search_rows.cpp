/*
 * Turns search hits into list rows or grid cells. SearchResultsModel holds one run's messages and
 * answers roles from them; asking for ImageRole in the thumb kind starts a background load, whose
 * result arrives later through dataChanged. thumbSource() decides beforehand which local path or
 * address that load may use. SearchRowDelegate reads the roles and paints them, and both its
 * painting and its size hint go through paintHighlighted(), so the line limit is applied in one
 * place.
 */
#include "app/tools/search_rows.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/media/local_path.h"
#include "app/signed_in.h"
#include "app/stores/sent_files.h"
#include "app/stores/remarks.h"
#include "app/text/time_format.h"
#include "app/ui/icons.h"
#include "app/tools/search_text.h"
#include "app/ui/theme.h"
#include "kit/ui/network_image.h"
#include "platform/local_files.h"

#include <QDir>
#include <QPainter>
#include <QTextLayout>

namespace sarn {

namespace {

constexpr std::int64_t kVideo = 104;
constexpr int kThumbPixels = 240; // decoded thumbnails cover this square
const QColor kTile{0xFFE6E9E8u};
const QString kDot = QStringLiteral("  ·  ");

// A local path of `m` that this device created for that very message; the message's sender id
// proves nothing (a forwarded history carries whatever its forwarder wrote into it).
std::optional<QString> usableLocal(const chatcore::Message &m,
                                   const std::optional<std::string> &path) {
    // Without a client message ID there is nothing to check the path against, so it is dropped.
    if (!path || path->empty() || !m.clientMsgID) return std::nullopt;
    if (!SentFiles::I().created(*m.clientMsgID, *path)) return std::nullopt;
    const QString p = QString::fromStdString(*path);
    // A relative path is refused too, since it would resolve against the current working
    // directory.
    if (isNetworkOrDevicePath(p) || !QDir::isAbsolutePath(p)) return std::nullopt;
    return p;
}

// Thumbnails are fetched without the user asking: only from the service itself.
QString secure(const std::optional<std::string> &url) {
    if (!url || url->empty()) return QString();
    // The origin check runs on the rewritten address, so the string that is tested is the one
    // returned. An empty result means there is nothing to fetch.
    const QString address = Config::secureUrl(QString::fromStdString(*url));
    return Config::isServiceOrigin(QUrl(address, QUrl::StrictMode)) ? address : QString();
}

bool isMine(const chatcore::Message &m) {
    // When nobody is signed in or the message has no sender ID, the message counts as someone
    // else's.
    const auto &me = SignedIn::I().userID;
    return me && m.sendID && QString::fromStdString(*m.sendID) == *me;
}

// Fills `size` completely and trims the overhang equally on both sides. A 400x200 image for a
// 240x240 cell is scaled to 480x240, then cut from x = 120.
QImage coverCrop(const QImage &image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    const QImage scaled =
        image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                       size.width(), size.height());
}

} // namespace

ThumbSource thumbSource(const chatcore::Message &m) {
    ThumbSource out;
    out.video = m.contentType.value_or(0) == kVideo;
    if (out.video) {
        if (m.videoElem) {
            out.localPath = usableLocal(m, m.videoElem->snapshotPath);
            out.url = secure(m.videoElem->snapshotUrl);
        }
        // A video without a videoElem ends here with no source; its pictureElem is not consulted.
        return out;
    }
    if (m.pictureElem) {
        const auto &e = *m.pictureElem;
        out.localPath = usableLocal(m, e.sourcePath);
        const std::optional<std::string> snapshot =
            e.snapshotPicture ? e.snapshotPicture->url : std::nullopt;
        const std::optional<std::string> source =
            e.sourcePicture ? e.sourcePicture->url : std::nullopt;
        // The smaller snapshot is preferred; the source picture stands in when the snapshot's
        // address is missing or empty.
        out.url = secure(snapshot && !snapshot->empty() ? snapshot : source);
    }
    return out;
}

void SearchResultsModel::setResults(Kind kind, std::vector<chatcore::Message> results,
                                    QStringList words) {
    beginResetModel();
    // Loads still running for the previous results carry the old number and are dropped when they
    // finish, because the same row now belongs to another message.
    ++_generation;
    _kind = kind;
    _results = std::move(results);
    _words = std::move(words);
    _thumbs.clear();
    endResetModel();
}

// The pointer leads into _results, so it must not be kept across setResults(). A row out of range
// gives null.
const chatcore::Message *SearchResultsModel::messageAt(int row) const {
    return row >= 0 && row < int(_results.size()) ? &_results[std::size_t(row)] : nullptr;
}

QString SearchResultsModel::senderLabel(const chatcore::Message &m) {
    if (isMine(m)) return tl(QStringLiteral("我"));
    return Remarks::I().name(QString::fromStdString(m.sendID.value_or(std::string())),
                             QString::fromStdString(m.senderNickname.value_or(std::string())));
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_results.size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const {
    // This check is what keeps the unchecked subscript below within _results.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const chatcore::Message &m = _results[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
        return _kind == Kind::file ? fileNameOf(m) : searchableText(m);
    case SenderRole:
        return senderLabel(m);
    case TimeRole:
        return formatChatTime(m.sendTime.value_or(0));
    case VideoRole:
        return m.contentType.value_or(0) == kVideo;
    case ImageRole: {
        // Text and file rows have no picture, so asking them for one must not start a load.
        if (_kind != Kind::thumb) return {};
        auto it = _thumbs.find(index.row());
        if (it == _thumbs.end()) {
            // Asked for the first time: the cell is on screen, so its picture is fetched now.
            _thumbs.emplace(index.row(), QImage());
            auto *self = const_cast<SearchResultsModel *>(this);
            // The source is worked out now, while `m` is valid. The coroutine gets its own copy
            // and a row number, so it never depends on a message that setResults() may have
            // replaced.
            kit::launch(_loadThumb(QPointer(self), _generation, index.row(), thumbSource(m)),
                        "search thumbnail");
            return QImage();
        }
        return it->second;
    }
    default:
        return {};
    }
}

// Tries the local file first and the address second, then stores the result only if it still
// belongs to the current results.
kit::Task<> SearchResultsModel::_loadThumb(QPointer<SearchResultsModel> self, quint64 generation,
                                           int row, ThumbSource source) {
    const QSize cover(kThumbPixels, kThumbPixels);
    QImage image;
    if (source.localPath) {
        auto read = platform::readImage(*source.localPath, cover);
        image = co_await std::move(read);
    }
    // Reached with a null image both when there was no local path and when the file could not be
    // decoded.
    if (image.isNull() && !source.url.isEmpty() && kit::isFetchableUrl(QUrl(source.url)) &&
        kit::defaultFetcher()) {
        try {
            auto fetch = kit::defaultFetcher()(QUrl(source.url));
            const QByteArray bytes = co_await std::move(fetch);
            image = QImage::fromData(bytes);
        } catch (...) {
            // A picture that cannot be fetched shows the plain tile.
        }
    }
    // The model may have been destroyed or given new results during either wait. The pointer is
    // tested first because the generation is read through it.
    if (!self || self->_generation != generation || image.isNull()) co_return;
    // Cropping to the 240 pixel square bounds what the map keeps, however large the fetched
    // picture was.
    self->_thumbs[row] = coverCrop(image, cover);
    const QModelIndex at = self->index(row);
    Q_EMIT self->dataChanged(at, at, {ImageRole});
}

QFont SearchRowDelegate::bodyFont() {
    QFont f(kUiFontFamily);
    f.setPixelSize(kBodySize);
    return f;
}

QFont SearchRowDelegate::metaFont() {
    QFont f(kUiFontFamily);
    f.setPixelSize(kMetaSize);
    return f;
}

int paintHighlighted(QPainter *painter, QPointF topLeft, int width, const QString &source,
                     const std::vector<bool> &marks, const QFont &font, const QColor &color,
                     const QColor &accent, int maxLines) {
    QString text = source;
    // Both characters are one unit long, so the positions in `marks` still fit the text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    // Splits `length` units, starting at `from`, into runs of equal marking. Marks 0 0 1 1 0 give
    // the ranges (0, 2), (2, 2) and (4, 1). Range starts count from `from`, as a layout of the
    // tail needs, while the marks are looked up in the whole text. Positions past the end of
    // `marks` count as unmarked, so an empty vector gives one plain range.
    const auto formats = [&](qsizetype from, qsizetype length) {
        QList<QTextLayout::FormatRange> out;
        qsizetype i = 0;
        while (i < length) {
            const bool marked =
                std::size_t(from + i) < marks.size() && marks[std::size_t(from + i)];
            qsizetype j = i;
            while (j < length &&
                   (std::size_t(from + j) < marks.size() && marks[std::size_t(from + j)]) == marked)
                ++j;
            QTextLayout::FormatRange r;
            r.start = int(i);
            r.length = int(j - i);
            r.format.setForeground(marked ? accent : color);
            if (marked) r.format.setFontWeight(QFont::DemiBold);
            out.push_back(r);
            i = j;
        }
        return out;
    };
    QTextLayout layout(text, font);
    layout.setFormats(formats(0, text.size()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // One line beyond the limit is created just to learn that the text goes on; it is not
        // kept.
        if (int(lines.size()) == maxLines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        lines.push_back(line);
    }
    layout.endLayout();
    // The heavier font sets the line height for every line, so marked and unmarked lines are
    // spaced alike.
    const QFontMetricsF fm(bold);
    const qreal lineHeight = fm.height();
    qreal y = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (last && more) {
            // The last line takes the rest of the text, cut with an ellipsis.
            const qsizetype start = lines[i].textStart();
            QString rest = text.mid(start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            // The width is measured in the regular font although marked runs are drawn heavier;
            // holding back one line height leaves some room for that.
            const QString cut =
                QFontMetricsF(font).elidedText(rest, Qt::ElideRight, qreal(width) - fm.height());
            QTextLayout tail(cut, font);
            tail.setFormats(formats(start, cut.size()));
            tail.beginLayout();
            QTextLine only = tail.createLine();
            only.setLineWidth(width);
            tail.endLayout();
            if (painter) tail.draw(painter, topLeft + QPointF(0, y));
        } else if (painter) {
            lines[i].setPosition(QPointF(0, 0));
            lines[i].draw(painter, topLeft + QPointF(0, y));
        }
        y += lineHeight;
    }
    // Text that produced no line still takes the height of one.
    return int(std::ceil(std::max<qreal>(y, lineHeight)));
}

void SearchRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    if (!model) return;
    const QRect r = option.rect;
    // The view shares its painter between items, so both ways out below restore it.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (model->kind() == SearchResultsModel::Kind::thumb) {
        const QImage image = index.data(SearchResultsModel::ImageRole).value<QImage>();
        if (image.isNull())
            p->fillRect(r, kTile);
        else
            p->drawImage(r, coverCrop(image, r.size()));
        if (index.data(SearchResultsModel::VideoRole).toBool()) {
            const QRect icon(r.center().x() - kPlayIcon / 2, r.center().y() - kPlayIcon / 2,
                             kPlayIcon, kPlayIcon);
            p->drawPixmap(icon, iconPixmap(IconKind::playCircle, kPlayIcon, Qt::white,
                                           p->device()->devicePixelRatioF()));
        }
        p->restore();
        return;
    }
    if (option.state & QStyle::State_MouseOver) p->fillRect(r, colors::pageBackground);
    const QString body = index.data(SearchResultsModel::BodyRole).toString();
    const QString meta = index.data(SearchResultsModel::SenderRole).toString() + kDot +
                         index.data(SearchResultsModel::TimeRole).toString();
    // The marks are computed on the very string that is painted, so their positions match it.
    const auto marks = highlightMarks(body, model->words());
    const QFont metaF = metaFont();
    const int metaH = QFontMetrics(metaF).height();
    int left = r.left() + kPadH;
    if (model->kind() == SearchResultsModel::Kind::file) {
        const int iconY = r.top() + (r.height() - kFileIcon) / 2;
        p->drawPixmap(
            QRect(left, iconY, kFileIcon, kFileIcon),
            iconPixmap(IconKind::file, kFileIcon, colors::brand, p->device()->devicePixelRatioF()));
        left += kFileIcon + 12;
    }
    const int width = r.right() - kPadH - left;
    int y = r.top() + kPadV;
    // Both lambdas draw at the shared `y` and then move it down, so the order of the calls below
    // is the order on screen: file name first in a file row, sender and time first in a text row.
    const auto drawMeta = [&] {
        p->setFont(metaF);
        p->setPen(colors::textSecondary);
        p->drawText(QRect(left, y, width, metaH), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(metaF).elidedText(meta, Qt::ElideRight, width));
        y += metaH + 4;
    };
    const auto drawBody = [&] {
        y += paintHighlighted(p, QPointF(left, y), width, body, marks, bodyFont(), colors::text,
                              colors::brand, kMaxLines) +
             4;
    };
    if (model->kind() == SearchResultsModel::Kind::file) {
        drawBody();
        drawMeta();
    } else {
        drawMeta();
        drawBody();
    }
    // The divider between rows.
    if (index.row() + 1 < model->rowCount()) {
        p->setPen(colors::divider);
        p->drawLine(QPoint(r.left() + kPadH, r.bottom()), QPoint(r.right(), r.bottom()));
    }
    p->restore();
}

// Adds up the same parts that paint() stacks: padding, the meta line, the body and a gap of 4
// after each. With 360 pixels, a file row leaves 360 - 32 - 48 = 280 for the text.
QSize SearchRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    // Before the view has given a width, 360 stands in for it.
    const int total = option.rect.width() > 0 ? option.rect.width() : 360;
    if (!model || model->kind() == SearchResultsModel::Kind::thumb) return {thumbSize, thumbSize};
    int width = total - 2 * kPadH;
    if (model->kind() == SearchResultsModel::Kind::file) width -= kFileIcon + 12;
    const QString body = index.data(SearchResultsModel::BodyRole).toString();
    // A null painter only measures. The floor of 40 keeps the layout width positive in a very
    // narrow view.
    const int bodyH = paintHighlighted(nullptr, {}, std::max(width, 40), body, {}, bodyFont(),
                                       colors::text, colors::brand, kMaxLines);
    const int height = kPadV * 2 + QFontMetrics(metaFont()).height() + 4 + bodyH + 4;
    // A row is at least 36 + 20 = 56 high, so the file icon fits with its padding.
    return {total, std::max(height, kFileIcon + 2 * kPadV)};
}

} // namespace sarn
