// Draws the browsers' icons into a bundle's images/ folder, at 1x and 2x:
//   make-file-icons RESOURCES_FOLDER
// folder.png and file.png (32 x 32 points), one "<extension>.png" per viewer extension (a page with the
// extension on a band of its kind's colour) and blackArrow (the pull-to-refresh arrow, 24 x 48).
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "image_writer.h"

namespace
{
// A sheet of paper with its top-right corner folded down.
void Page(QPainter& p)
{
    // Corners sit on half units so that the 1-wide outline, centred on the path, fills whole
    // pixels at 1x: the left edge at 6.5 covers 6 to 7.
    QPainterPath sheet;
    sheet.moveTo(6.5, 1.5);
    sheet.lineTo(20.5, 1.5);
    sheet.lineTo(26.5, 7.5);
    sheet.lineTo(26.5, 30.5);
    sheet.lineTo(6.5, 30.5);
    sheet.closeSubpath();
    QLinearGradient fill(0, 0, 0, 32);
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(228, 231, 236));
    p.setPen(QPen(QColor(120, 126, 136), 1));
    p.setBrush(fill);
    p.drawPath(sheet);
    // The fold is left open on purpose of its shape: filling closes it into a triangle, but the
    // pen strokes just the two inner edges, as the sheet's outline already has the diagonal.
    QPainterPath fold;
    fold.moveTo(20.5, 1.5);
    fold.lineTo(20.5, 7.5);
    fold.lineTo(26.5, 7.5);
    p.setBrush(QColor(200, 205, 214));
    p.drawPath(fold);
}

// Rules grey lines every 3 units from the given row down to 27 at most: from 11 gives rows 11, 14,
// 17, 20, 23 and 26, while from 23 gives 23 and 26.
void TextLines(QPainter& p, int from)
{
    p.setPen(QPen(QColor(170, 176, 186), 1));
    for (int y = from; y <= 27; y += 3)
        p.drawLine(QPointF(9.5, y + 0.5), QPointF(23.5, y + 0.5));
}

void File(QPainter& p)
{
    Page(p);
    TextLines(p, 11);
}

void Folder(QPainter& p)
{
    QPainterPath back;
    back.moveTo(2.5, 7.5);
    back.lineTo(12.5, 7.5);
    back.lineTo(15.5, 10.5);
    back.lineTo(29.5, 10.5);
    back.lineTo(29.5, 27.5);
    back.lineTo(2.5, 27.5);
    back.closeSubpath();
    p.setPen(QPen(QColor(40, 94, 160), 1));
    p.setBrush(QColor(96, 150, 214));
    p.drawPath(back);
    // The gradient runs from 13 to 28, the full height of the front panel with its outline. The
    // panel keeps the pen set for the back, and hides all of the back but its top strip and tab.
    QLinearGradient front(0, 13, 0, 28);
    front.setColorAt(0, QColor(140, 190, 245));
    front.setColorAt(1, QColor(84, 140, 210));
    p.setBrush(front);
    p.drawRoundedRect(QRectF(2.5, 13.5, 27, 14), 1.5, 1.5);
}

void Extension(QPainter& p, const std::string& extension, QColor band)
{
    Page(p);
    // Lines start at 23 to clear the band, whose outline ends at 22.
    TextLines(p, 23);
    // The band is wider than the page, 3.5 to 29.5 against 6.5 to 26.5, so it sticks out 3 units
    // on both sides.
    QRectF label(3.5, 11.5, 26, 10);
    p.setPen(QPen(band.darker(130), 1));
    p.setBrush(band);
    p.drawRoundedRect(label, 2, 2);
    QFont font;
    font.setFamily("DejaVu Sans");
    font.setBold(true);
    // Longer names get smaller letters to fit the band: "txt" is drawn at 7, "json" at 6 and
    // "numbers" at 5.
    font.setPixelSize(extension.size() > 4 ? 5 : extension.size() > 3 ? 6 : 7);
    p.setFont(font);
    // Text takes its colour from the pen, so the band's outline pen must be replaced first.
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignCenter, QString::fromStdString(extension).toUpper());
}

void BlackArrow(QPainter& p)
{
    // The arrow points down and is symmetrical about x = 12, the middle of the 24-wide image.
    QPainterPath arrow;
    arrow.moveTo(9, 2);
    arrow.lineTo(15, 2);
    arrow.lineTo(15, 32);
    arrow.lineTo(22, 32);
    arrow.lineTo(12, 46);
    arrow.lineTo(2, 32);
    arrow.lineTo(9, 32);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20));
    p.drawPath(arrow);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-file-icons RESOURCES_FOLDER\n");
        return 2;
    }
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen here, so QT_QPA_PLATFORM must be set before this line, and
    // fonts need the application object to exist before any drawing.
    QGuiApplication app(argc, argv);
    std::string folder = std::string(argv[1]) + "/images";

    const QColor text(110, 118, 130), code(60, 130, 90), document(200, 60, 50), picture(60, 120, 200),
        office(220, 130, 30), sound(150, 70, 180), movie(40, 40, 40), archive(150, 110, 60), comic(220, 80, 140),
        game(90, 90, 200);
    // Each string is both the image's file name, kept in lower case, and the label, which
    // Extension draws in capitals.
    const std::vector<std::pair<std::string, QColor>> extensions = {
        {"txt", text},         {"log", text},        {"cs", code},       {"php", code},     {"css", code},
        {"json", code},        {"xml", code},        {"pdf", document},  {"png", picture},  {"jpg", picture},
        {"gif", picture},      {"tiff", picture},    {"bmp", picture},   {"rtf", document}, {"doc", document},
        {"pages", office},     {"key", office},      {"numbers", office}, {"svg", picture}, {"mp3", sound},
        {"mp4", movie},        {"avi", movie},       {"mov", movie},     {"zip", archive},  {"tar", archive},
        {"gz", archive},       {"bz2", archive},     {"rar", archive},   {"cbr", comic},    {"cbz", comic},
        {"smc", game}};

    // The first failure skips all later writes, including those in the loop below, and makes the
    // exit code 1; a wrong argument count gives 2.
    bool ok = WriteImages(folder, "file", 32, 32, File) && WriteImages(folder, "folder", 32, 32, Folder) &&
              WriteImages(folder, "blackArrow", 24, 48, BlackArrow);
    for (const auto& [extension, colour] : extensions)
        ok = ok && WriteImages(folder, extension, 32, 32, [&](QPainter& p) { Extension(p, extension, colour); });
    return ok ? 0 : 1;
}
