// Draws the app's logo and sticker pictures into assets/. Run once; the PNGs are committed.
//   g++ -std=c++20 -fPIC tools/gen_images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/gen
//   QT_QPA_PLATFORM=offscreen /tmp/gen assets
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <cstdio>

namespace {

// Paints one logo and a table of stickers with QPainter and saves them as PNG files in two folders
// under a root directory. Each picture is drawn on a transparent square by a function that returns
// the finished image, and main does the saving. The stickers share one layout and differ only in
// their table row, while the logo has a drawing of its own. The text depends on the fonts
// installed where the program runs.
const QColor kBrand(0x08, 0x7F, 0x63);

// One row of the table. The id becomes the file name, so it has to be unique or a later sticker
// would overwrite an earlier one. The tint is written as alpha, red, green, blue, with FF for
// opaque.
struct Sticker {
    const char *id;
    const char *label;
    const char *caption;
    QRgb tint;
    const char *mark; // a glyph drawn on the badge
};

const Sticker kStickers[] = {
    {"01-got-it", "收到", "Got it", 0xFF2E9E7A, "✓"},
    {"02-understood", "明白", "Understood", 0xFF3B7DD8, "!"},
    {"03-done", "已完成", "Done", 0xFF1F9D55, "✓"},
    {"04-no-problem", "没问题", "No problem", 0xFF2BA3A3, "OK"},
    {"05-on-it", "正在处理", "On it", 0xFFE08A1E, "…"},
    {"06-one-moment", "稍等一下", "One moment", 0xFF8C6BD6, "1"},
    {"07-please-check", "请确认", "Please check", 0xFF2F6FDB, "?"},
    {"08-on-my-way", "马上到", "On my way", 0xFFE4572E, "→"},
    {"09-confused", "有点疑惑", "A question", 0xFF9A6B00, "?"},
    {"10-need-help", "需要帮助", "Need a hand", 0xFFD93A3F, "+"},
    {"11-urgent", "有点着急", "Time is tight", 0xFFC0392B, "!!"},
    {"12-thinking", "想一想", "Let me think", 0xFF5E6AD2, "…"},
    {"13-thank-you", "谢谢", "Thank you", 0xFFE0457B, "♥"},
    {"14-great-work", "辛苦了", "Great work", 0xFF087F63, "★"},
    {"15-well-done", "做得好", "Well done", 0xFF2E9E7A, "★"},
    {"16-lets-go", "一起加油", "Let's go", 0xFFF08C00, "↑"},
    {"17-handshake", "握手", "Great to connect", 0xFF1A6FDB, "+"},
    {"18-grateful", "感谢", "Thank you", 0xFFD6336C, "♥"},
    {"19-happy", "开心", "So happy", 0xFFF2A900, "☺"},
    {"20-welcome", "欢迎", "Welcome", 0xFF12B886, "☺"},
    {"21-together", "合作", "Better together", 0xFF4C6EF5, "∞"},
    {"22-celebrate", "庆祝", "We did it", 0xFFAE3EC9, "★"},
    {"23-you-got-this", "鼓励", "You got this", 0xFF0CA678, "↑"},
    {"24-respect", "致敬", "Respect", 0xFF495057, "✓"},
};

QFont font(int px, int weight) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    // A size in pixels keeps the text the same on screens of any resolution, which the fixed boxes
    // below rely on.
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QImage sticker(const Sticker &s) {
    const int n = 240;
    QImage img(n, n, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared first. The corners outside the card
    // stay transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor tint = QColor::fromRgba(s.tint);
    // Card with a soft tint and an outline in the sticker's colour.
    QColor soft = tint;
    // 36 of 255 is about 14 percent, laid over the white card as a light wash of the outline's
    // colour.
    soft.setAlpha(36);
    p.setPen(QPen(tint, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8, 8, n - 16, n - 16), 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    // The 6 pixel outline is centred on the edge at 8 and covers 5 to 11. The wash therefore
    // starts at 11, and its corner radius is 3 smaller, 41 instead of 44.
    p.drawRoundedRect(QRectF(11, 11, n - 22, n - 22), 41, 41);
    // Badge with the mark.
    p.setBrush(tint);
    p.drawEllipse(QPointF(n / 2.0, 86), 48, 48);
    p.setPen(Qt::white);
    // strlen counts UTF-8 bytes and not characters: "✓" has 3 and "OK" has 2, so both get the
    // larger size.
    p.setFont(font(std::strlen(s.mark) > 3 ? 44 : 52, 700));
    p.drawText(QRectF(n / 2.0 - 48, 38, 96, 96), Qt::AlignCenter, QString::fromUtf8(s.mark));
    // Label and caption.
    p.setPen(tint.darker(130));
    const QString label = QString::fromUtf8(s.label);
    // Here the size counts characters, as these labels have one UTF-16 unit each: "没问题" has 3 and
    // gets 40 pixels, "正在处理" has 4 and gets 34.
    p.setFont(font(label.size() > 3 ? 34 : 40, 700));
    p.drawText(QRectF(12, 140, n - 24, 52), Qt::AlignCenter, label);
    p.setPen(QColor(0x62, 0x71, 0x6B));
    p.setFont(font(18, 500));
    p.drawText(QRectF(12, 190, n - 24, 28), Qt::AlignCenter, QString::fromUtf8(s.caption));
    return img;
}

QImage logo() {
    const int n = 256;
    QImage img(n, n, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, n, n);
    g.setColorAt(0, QColor(0x12, 0xA0, 0x7D));
    g.setColorAt(1, kBrand);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, n, n), 58, 58);
    // A speech bubble with two arcs: two languages meeting in one conversation.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(52, 60, 152, 112), 40, 40);
    QPainterPath tail;
    tail.moveTo(86, 164);
    tail.lineTo(74, 204);
    tail.lineTo(122, 168);
    tail.closeSubpath();
    p.setBrush(Qt::white);
    // The base of the tail lies inside the bubble, whose lower edge is at 172. Joining the shapes
    // gives one outline, whereas two overlapping subpaths in one path would leave a hole under the
    // default fill rule.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(kBrand, 14, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree and run counter-clockwise from three o'clock. This arc
    // goes from 30 to 230 degrees and opens to the right; the next starts at 210 and is the same
    // arc turned by half a circle.
    p.drawArc(QRectF(84, 88, 56, 56), 30 * 16, 200 * 16);
    p.drawArc(QRectF(116, 88, 56, 56), 210 * 16, 200 * 16);
    return img;
}

} // namespace

int main(int argc, char **argv) {
    // Has to exist before any text is drawn, because Qt's fonts need the application object.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets");
    QDir(root).mkpath("stickers");
    QDir(root).mkpath("images");
    bool ok = logo().save(root + "/images/logo.png");
    // The save stands before the && so that each sticker is still written after an earlier one has
    // failed.
    for (const auto &s : kStickers)
        ok = sticker(s).save(root + "/stickers/" + s.id + ".png") && ok;
    std::printf("%s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}
