// Every symbol the views name is ours, renders, and takes the tint.
#include "ui/SymbolImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Symbol names as the views spell them. The loop below looks each one up, so a missing or misspelt
// symbol stops the test with its name in the trace.
const QStringList namedSymbols = {
    // Slider dimensions.
    "arrow.up.and.down.and.sparkles",
    "graduationcap",
    "ellipsis.bubble",
    "brain.head.profile",
    "face.smiling",
    "list.bullet.rectangle",
    // Panel controls and the error overlay.
    "xmark",
    "arrow.counterclockwise",
    "arrow.trianglehead.counterclockwise.rotate.90",
    "translate",
    "chevron.down",
    "exclamationmark.triangle.fill",
    "checkmark",
    "doc.on.doc",
    // Status menu, tray, hot-key recorder.
    "house",
    "clock.arrow.circlepath",
    "arrow.triangle.2.circlepath",
    "person.crop.circle.badge.xmark",
    "person.crop.circle.badge.checkmark",
    "power",
    "wand.and.sparkles",
    "keyboard",
    "record.circle",
    // Voice.
    "mic",
    "mic.fill",
    "waveform",
};

// Counts pixels that are more than about half opaque, so the faint edges left by antialiasing do
// not pass for ink.
int inkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(SymbolImagesTest, EveryNamedSymbolRendersInItsTint) {
    SymbolImages symbols;
    const QColor tint(10, 132, 255);
    for (const auto& name : namedSymbols) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(symbols.contains(name));
        // A size of 24 at scale 2.0 gives 48 pixels a side. The conversion to plain ARGB32 undoes
        // any premultiplied alpha, so the colour channels can be compared directly.
        const QImage image = symbols.image(name, 24, tint, 2.0).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.width(), 48);
        const int ink = inkPixels(image);
        // With 48 x 48 = 2304 pixels the ink must exceed 57 and stay below 1728. The limits catch
        // an empty picture and a filled square, not small changes of shape.
        EXPECT_GT(ink, 48 * 48 / 40) << "too little ink";
        EXPECT_LT(ink, 48 * 48 * 3 / 4) << "a blot, not a symbol";
        // Opaque pixels carry the tint, not the file's own black.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Partly transparent pixels are left out because undoing premultiplied alpha
                // rounds their channels, so an exact match would fail at the edges.
                if (qAlpha(pixel) == 255) {
                    ASSERT_EQ(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), tint.rgb());
                }
            }
        }
    }
}

TEST(SymbolImagesTest, WhiteInTheFileCutsAHole) {
    SymbolImages symbols;
    // The badge's cross is drawn in white on a filled circle: its centre stays clear.
    const QImage image = symbols.image("person.crop.circle.badge.xmark", 24, Qt::red, 4.0)
                             .convertToFormat(QImage::Format_ARGB32);
    // Coordinates are in the symbol's 24-unit space times the scale of 4: 17.5 becomes pixel 70,
    // the middle of the badge. The limit of 64 leaves some room for antialiasing.
    EXPECT_LT(qAlpha(image.pixel(static_cast<int>(17.5 * 4), static_cast<int>(17.5 * 4))), 64);
    // Pixel 87 in the same row lies beside the cross but still on the disc, so it must be solid.
    // Together the two checks rule out a badge that is missing altogether.
    EXPECT_EQ(qAlpha(image.pixel(static_cast<int>(21.8 * 4), static_cast<int>(17.5 * 4))), 255);
}

TEST(SymbolImagesTest, UnknownNamePaintsNothing) {
    SymbolImages symbols;
    EXPECT_FALSE(symbols.contains("no.such.symbol"));
    EXPECT_TRUE(symbols.image("no.such.symbol", 24, Qt::black).isNull());
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is counted.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    EXPECT_FALSE(symbols.paint(painter, "no.such.symbol", QRectF(0, 0, 24, 24), Qt::black));
    // The same painter then draws a known symbol, which shows that the refused call left it
    // usable.
    EXPECT_TRUE(symbols.paint(painter, "xmark", QRectF(0, 0, 24, 24), Qt::black));
    // Painting has to end before the canvas is read.
    painter.end();
    EXPECT_GT(inkPixels(canvas), 10);
}

// A contact sheet of every symbol, light and dark, for a person to look at.
TEST(SymbolImagesTest, WritesAContactSheet) {
    SymbolImages symbols;
    QDir dir(QCoreApplication::applicationDirPath());
    // Lists the symbols compiled in as Qt resources, so a new symbol appears on the sheet without
    // a change here. If the output folder does not exist the list stays empty and the assertion
    // stops the test.
    const QStringList names =
        dir.exists() ? QDir(QStringLiteral(":/quorvane/symbols")).entryList() : QStringList{};
    ASSERT_FALSE(names.isEmpty());
    const int cell = 40;
    const int columns = 8;
    // Rounds up, so a partly filled last row gets its space: 33 names give (33 + 7) / 8 = 5 rows.
    const int rows = (static_cast<int>(names.size()) + columns - 1) / columns;
    // Two panels of 8 x 40 = 320 units stand side by side, 640 in all, and the factor 2 makes that
    // 1280 real pixels. With the device pixel ratio set before the painter opens, all drawing
    // below stays in units.
    QImage sheet(QSize(columns * cell * 2, rows * cell) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.fillRect(QRectF(columns * cell, 0, columns * cell, rows * cell), QColor(40, 40, 44));
    for (int i = 0; i < names.size(); ++i) {
        // Drops the last four characters, the length of an extension such as .svg, because symbols
        // are asked for by bare name.
        const QString name = names[i].chopped(4);
        // A margin of 8 on each side centres the 24-unit box in its 40-unit cell. Entry 10 falls
        // in column 2, row 1, at (88, 48).
        const QRectF box((i % columns) * cell + 8, (i / columns) * cell + 8, 24, 24);
        EXPECT_TRUE(symbols.paint(painter, name, box, QColor(0, 0, 0, 217))) << name.toStdString();
        // The same box moved 320 units to the right, onto the dark panel.
        symbols.paint(painter, name, box.translated(columns * cell, 0), QColor(255, 255, 255, 224));
    }
    painter.end();
    EXPECT_TRUE(sheet.save(dir.filePath(QStringLiteral("symbols.png"))));
}
