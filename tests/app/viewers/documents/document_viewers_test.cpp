// The twelve document and picture viewers opened through the registry on files the tests make (QImage and
// QPdfWriter here, Pillow and zipfile in tests/support/make_documents.py, qpdf for an encrypted PDF): each
// kind at its size, content before name, the too-large picture, PDFs good, damaged and protected, styled
// RTF, a real Word file (committed, made by LibreOffice), and Apple's packages with and without their previews.
#include <QImage>
#include <QThread>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <filesystem>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/documents/DocumentExtensionViewController.h"
#include "platform/ui/document_view.h"
#include "tests/app/viewer_fixture.h"

namespace fs = std::filesystem;
using Showing = tb::DocumentView::Showing;

namespace
{

// A PDF of `pages` pages, each with a large black page number.
void WritePdf(const std::string& path, int pages)
{
    // At the writer's default 1200 dots per inch an A6 page is about 4960 units wide, so the
    // coordinates below are in those fine units and not in points. The page size is set before the
    // painter begins, because beginning opens the first page.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    for (int i = 0; i < pages; i++)
    {
        // The painter has already opened page one, so a break is due only from the second page on.
        // An unconditional break would put a blank page in front, and the page counts of 3 checked
        // below would fail.
        if (i)
            writer.newPage();
        // The square gives the render test a large dark area to sample. A page that came out blank
        // would still have the right size and count.
        painter.fillRect(QRect(100, 100, 1500, 1500), Qt::black);
        painter.drawText(QPoint(200, 2000), QString("Page %1").arg(i + 1));
    }
}

// The fixture files are made once for the suite and then copied into the cache for each opening,
// so a test works on its own copy. Tests that need bytes of their own write them straight into the
// cache and call OpenCached.
class DocumentViewerTest : public CachedViewerTest
{
  protected:
    static void SetUpTestSuite()
    {
        fixtures = new TempHome;
        const std::string folder = fixtures->Path() + "/";
        // This PDF has to exist first: the Python script takes its path as an argument and qpdf
        // encrypts it into the locked one.
        WritePdf(folder + "three.pdf", 3);
        const std::string script = std::string(TB_RESOURCES) + "/../tests/support/make_documents.py";
        ASSERT_EQ(std::system((std::string(TB_SYSTEM_PYTHON) + " '" + script + "' '" + folder + "' '" + folder +
                               "three.pdf'")
                                  .c_str()),
                  0);
        // qpdf takes the user password, the owner password and the key length in that order. With
        // a user password set, the file cannot be opened without one, which is the state the
        // protected message is tested on.
        ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + folder + "three.pdf' '" + folder +
                               "locked.pdf'")
                                  .c_str()),
                  0);
        // Width and height differ so that a swapped size would show in the checks. The format is
        // named in the save call as well, so the content does not depend on the suffix.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        for (const char* format : {"png", "jpg", "bmp", "tiff"})
            ASSERT_TRUE(picture.save(QString::fromStdString(folder + "picture." + format), format));
    }
    // An empty root screen lies under the viewer, so that Close has something to go back to.
    void SetUp() override
    {
        CachedViewerTest::SetUp();
        Show(std::make_shared<tb::ViewController>());
    }

    // Copies the fixture into the cache under name and opens it as the browser does.
    std::shared_ptr<DocumentExtensionViewController> Open(const std::string& fixture, const std::string& name)
    {
        fs::copy_file(fixtures->Path() + "/" + fixture, cache + name, fs::copy_options::overwrite_existing);
        return OpenCached(name);
    }
    // The loader is given a file that is already there, the registry picks a viewer for it and
    // pushes it, and the clock moves on one second so that it appears. The result is null if the
    // top screen is not a document viewer, so callers assert on it before use. The checks here are
    // EXPECT because an ASSERT cannot leave a function that returns a value.
    std::shared_ptr<DocumentExtensionViewController> OpenCached(const std::string& name)
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(cache + name);
        EXPECT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), name, loader));
        Advance(1);
        auto viewer = std::dynamic_pointer_cast<DocumentExtensionViewController>(navigation->TopViewController());
        EXPECT_TRUE(viewer && viewer->webView());
        if (viewer)
        {
            // The conversion can outlast the clock step, so the event loop is pumped until it is
            // done. Reading what the view shows before that could catch it half way.
            EXPECT_TRUE(PumpUntil([&] { return !viewer->converting(); }));
        }
        return viewer;
    }
    // Popping puts the empty root back on top, so the next file in a loop is opened from the same
    // state as the first.
    void Close()
    {
        navigation->PopViewController(false);
        Advance(1);
    }

    struct Unshown
    {
        std::string fixture, name, message; // no fixture: the file is in the cache already
    };
    // Opens each file and checks the message its viewer shows in its place.
    void ExpectMessages(const std::vector<Unshown>& cases)
    {
        for (const Unshown& c : cases)
        {
            SCOPED_TRACE(c.name);
            CaptureOutput capture;
            // An empty fixture name means that the test wrote the file into the cache itself, so
            // there is nothing to copy.
            auto viewer = c.fixture.empty() ? OpenCached(c.name) : Open(c.fixture, c.name);
            // In a helper this ASSERT leaves only the helper. The remaining cases are skipped, but
            // the calling test goes on.
            ASSERT_TRUE(viewer);
            EXPECT_EQ(viewer->webView()->Message(), c.message);
            Close();
        }
    }
};

TEST_F(DocumentViewerTest, PicturesShowAtTheirSizeWhateverTheirName)
{
    // Several rows give a file a suffix that does not match its bytes. The last one goes across
    // kinds: PNG bytes named .pdf must still open as a picture and not reach the PDF view.
    struct Case
    {
        std::string fixture, name;
        int width, height, frames;
    } cases[] = {
        {"picture.png", "a.png", 64, 48, 1},   {"picture.jpg", "a.jpg", 64, 48, 1},
        {"picture.bmp", "a.bmp", 64, 48, 1},   {"picture.tiff", "a.tiff", 64, 48, 1},
        {"picture.png", "png-named.jpg", 64, 48, 1}, {"picture.jpg", "jpeg-named.png", 64, 48, 1},
        {"pages.tiff", "three-pages.tiff", 50, 20, 1}, // the first page
        {"rotated.jpg", "rotated.jpg", 20, 60, 1},     // EXIF orientation 6: stored 60 x 20
        {"two.gif", "two.gif", 40, 30, 2},
        {"picture.png", "png-named.pdf", 64, 48, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto viewer = Open(c.fixture, c.name);
        ASSERT_TRUE(viewer);
        tb::DocumentView& view = *viewer->webView();
        // This one is an ASSERT because the lines below dereference Picture(), which is of use
        // only when a picture is shown. The view's message is printed with the failure and usually
        // tells the reason.
        ASSERT_EQ(view.Shows(), Showing::Picture) << view.Message();
        // The size expected is the one after orientation. The rotated JPEG is stored 60 x 20 and
        // needs a quarter turn, so its sides swap to 20 x 60.
        EXPECT_EQ(view.Picture()->PictureSize(), QSize(c.width, c.height));
        EXPECT_EQ(view.Picture()->FrameCount(), c.frames);
        // Small pictures are never enlarged past 100 %.
        EXPECT_DOUBLE_EQ(view.Picture()->ShownScale(), 1.0);
        Close();
    }
}

TEST_F(DocumentViewerTest, PicturesFitTheViewAndZoomWithCtrlKeys)
{
    QImage big(3000, 1000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString(cache + "wide.png")));
    auto viewer = OpenCached("wide.png");
    ASSERT_TRUE(viewer);
    auto picture = viewer->webView()->Picture();
    ASSERT_TRUE(picture);
    // The fitted scale depends on the window's size, so it is read here and used as the base for
    // the zoom steps instead of a fixed number. In a view 768 wide it would be 768 / 3000 = 0.256.
    const double fitted = picture->ShownScale();
    EXPECT_LT(fitted, 1.0);
    // A widget's width is a whole number of pixels while the scale is not, hence the tolerance of
    // one pixel.
    EXPECT_NEAR(fitted * 3000, picture->Widget()->width(), 1.0);
    // The key event is handed straight to the picture, so keyboard focus plays no part here. A
    // true result means that the picture took the key.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(picture->KeyPressed(plus));
    // One step multiplies the scale by 1.25, so 0.256 would become 0.32. The minus key divides by
    // the same factor and must land on the fitted scale again, apart from floating point rounding.
    EXPECT_NEAR(picture->ShownScale(), fitted * 1.25, 1e-9);
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier);
    picture->KeyPressed(minus);
    EXPECT_NEAR(picture->ShownScale(), fitted, 1e-9);
}

TEST_F(DocumentViewerTest, PicturesThatCannotBeShownSaySo)
{
    // The length is passed explicitly: three control bytes and 21 characters of text make 24. The
    // name claims a PNG, but the bytes have no picture signature.
    Write("noise.png", std::string("\x01\x02\x03 not a picture at all", 24));
    ExpectMessages({
        {"huge.png", "huge.png", DocumentExtensionViewController::kTooLarge},
        {"", "noise.png", DocumentExtensionViewController::kNoPicture},
    });
}

TEST_F(DocumentViewerTest, SvgDrawsWithoutScriptsOrNetwork)
{
    // The server listens on a free port of the loopback address, so a request made by the drawing
    // would arrive here as a connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const std::string origin = "http://127.0.0.1:" + std::to_string(listener.serverPort()) + "/";
    // The drawing tries to reach the server twice, once from a script and once through an external
    // image. The red rectangle covers the whole canvas, and the 10 x 10 image sits in the corner,
    // away from the centre pixel that is checked.
    Write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "width=\"80\" height=\"40\"><script>fetch('" + origin + "s')</script>"
                         "<rect width=\"80\" height=\"40\" fill=\"#ff0000\"/>"
                         "<image xlink:href=\"" + origin + "i.png\" width=\"10\" height=\"10\"/></svg>");
    auto viewer = OpenCached("drawing.svg");
    ASSERT_TRUE(viewer);
    tb::DocumentView& view = *viewer->webView();
    ASSERT_EQ(view.Shows(), Showing::Picture) << view.Message();
    EXPECT_EQ(view.Picture()->PictureSize(), QSize(80, 40));
    // The centre is worked out from the drawn image's own size, so the check also holds if the
    // frame has more pixels than the 80 x 40 of the drawing.
    const QImage drawn = view.Picture()->CurrentFrame();
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(255, 0, 0));
    Advance(1);
    // This waits up to 300 ms of real time, after the manual clock has moved on. False means that
    // no connection came in while it waited.
    EXPECT_FALSE(listener.waitForNewConnection(300));
}

TEST_F(DocumentViewerTest, PdfShowsEveryPageOrSaysWhyNot)
{
    auto viewer = Open("three.pdf", "three.pdf");
    ASSERT_TRUE(viewer);
    tb::DocumentView& view = *viewer->webView();
    ASSERT_EQ(view.Shows(), Showing::Pdf);
    QPdfDocument* document = view.Pdf()->Document();
    // The count is asserted before page index 1 is rendered. Indexes start at zero, so that is the
    // second page.
    ASSERT_EQ(document->pageCount(), 3);
    // At 200 x 280 the sampled pixel (40, 40) lies a fifth across and a seventh down, which is
    // near unit 1000 both ways on the page. That is well inside the black square, which runs from
    // 100 to 1600, even with the page margin added.
    const QImage second = document->render(1, QSize(200, 280));
    EXPECT_EQ(QColor(second.pixel(40, 40)), QColor(Qt::black)); // the page's black square, not blank
    EXPECT_EQ(view.Pdf()->Zoom(), 0.0);                          // fitted to the width
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(view.Pdf()->KeyPressed(plus));
    // Zero stands for fitting to the width, so any explicit zoom after the key is a positive
    // number.
    EXPECT_GT(view.Pdf()->Zoom(), 0.0);
    Close();

    // A run of equal bytes has no PDF header, so only the name says PDF. The locked file is a
    // valid PDF and must get a message of its own, not the general one.
    Write("noise.pdf", std::string(4096, '\x5a'));
    ExpectMessages({
        {"", "noise.pdf", DocumentExtensionViewController::kCannotShow},
        {"locked.pdf", "locked.pdf", DocumentExtensionViewController::kProtected},
    });
}

TEST_F(DocumentViewerTest, RtfIsStyledTextWhateverItsName)
{
    // The bold switch stands inside braces and ends with its group, so only the middle word is
    // bold. The words around it let the test tell real styling from a whole text made bold.
    const std::string rtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}}\\f0 plain {\\b strong} text\\par}";
    // The second name gives the same bytes the suffix of a Word file. They must still be read as
    // RTF and keep their styles.
    for (const char* name : {"styled.rtf", "styled.doc"})
    {
        SCOPED_TRACE(name);
        Write(name, rtf);
        auto viewer = OpenCached(name);
        ASSERT_TRUE(viewer);
        tb::DocumentView& view = *viewer->webView();
        ASSERT_EQ(view.Shows(), Showing::RichText) << view.Message();
        QTextDocument* document = view.Text()->document();
        // A missing word gives -1, which is caught here before it is used as a cursor position.
        const int at = document->toPlainText().indexOf("strong");
        ASSERT_GE(at, 0) << document->toPlainText().toStdString();
        QTextCursor cursor(document);
        // A cursor reports the format of the character before it. One past the start of the word
        // therefore reads its first letter, while the start itself would read the space in front.
        cursor.setPosition(at + 1);
        EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
        cursor.setPosition(document->toPlainText().indexOf("plain") + 1);
        EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);
        Close();
    }
}

TEST_F(DocumentViewerTest, AWordFileGivesItsTextInUtf8)
{
    // Made by LibreOffice (tests/app/viewers/documents/make-cafe-doc.sh): a real Word 97 file, accents included.
    fs::copy_file(std::string(TB_RESOURCES) + "/../tests/app/viewers/documents/cafe.doc", cache + "menu.doc",
                  fs::copy_options::overwrite_existing);
    auto viewer = OpenCached("menu.doc");
    ASSERT_TRUE(viewer);
    tb::DocumentView& view = *viewer->webView();
    // The suffix is the one the RTF test also uses, but a true Word file ends up as plain text,
    // without styles.
    ASSERT_EQ(view.Shows(), Showing::PlainText) << view.Message();
    const QString text = view.Text()->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Caf\xc3\xa9 cr\xc3\xa8me"))) << text.toStdString();
    // The literal is split before its last letter because a hexadecimal escape takes every hex
    // digit that follows. Unsplit, that letter would be read as part of the escape.
    EXPECT_TRUE(text.contains(QString::fromUtf8("cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e"))) << text.toStdString();
}

TEST_F(DocumentViewerTest, PackagesShowTheirOwnPreviewsFirst)
{
    // The preview size is looked at only for rows that show a preview, so the other rows leave it
    // empty.
    struct Case
    {
        std::string fixture, name;
        Showing shows;
        QSize preview;
    } cases[] = {
        {"with-pdf.pages", "a.pages", Showing::Pdf, {}},
        {"with-jpg.key", "a.key", Showing::Preview, {30, 40}},
        {"with-thumbnail.numbers", "a.numbers", Showing::Preview, {24, 24}},
        {"bare.pages", "b.pages", Showing::Message, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaptureOutput capture;
        auto viewer = Open(c.fixture, c.name);
        ASSERT_TRUE(viewer);
        tb::DocumentView& view = *viewer->webView();
        EXPECT_EQ(view.Shows(), c.shows) << view.Message();
        if (c.shows == Showing::Pdf)
        {
            // The embedded PDF has the three pages of the one handed to the script, which shows
            // that the package's own PDF was opened.
            EXPECT_EQ(view.Pdf()->Document()->pageCount(), 3);
        }
        if (c.shows == Showing::Preview)
        {
            // The caption tells the reader that the picture stands in for the document. The sizes
            // differ between the two preview rows, so each row proves that its own picture was
            // taken.
            EXPECT_EQ(view.Caption()->text(), "Preview only");
            EXPECT_EQ(view.Picture()->PictureSize(), c.preview);
        }
        if (c.shows == Showing::Message)
        {
            EXPECT_EQ(view.Message(), DocumentExtensionViewController::kCannotShow);
        }
        Close();
    }
}

// This test writes a picture of the window for each kind, for a person to look at. It checks only
// that each picture exists and was saved, not what is in it.
TEST_F(DocumentViewerTest, PicturesOfEachKind)
{
    Write("styled.rtf", "{\\rtf1\\ansi plain {\\b strong} {\\i slanted} text\\par}");
    Write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                         "<circle cx=\"100\" cy=\"50\" r=\"40\" fill=\"#3060c0\"/></svg>");
    fs::copy_file(fixtures->Path() + "/three.pdf", cache + "three.pdf", fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures->Path() + "/picture.png", cache + "picture.png", fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures->Path() + "/with-jpg.key", cache + "with-jpg.key", fs::copy_options::overwrite_existing);
    // The path is relative, so the folder appears under the directory the tests are run from. A
    // folder left by an earlier run is no error.
    fs::create_directories("app-pictures");
    for (const char* name : {"three.pdf", "picture.png", "styled.rtf", "drawing.svg", "with-jpg.key"})
    {
        CaptureOutput capture;
        auto viewer = OpenCached(name);
        ASSERT_TRUE(viewer);
        Advance(1);
        // The PDF view draws its pages on its own thread: its picture is taken once the window has stayed the
        // same over a few grabs.
        QImage picture = window->Widget()->grab().toImage();
        if (viewer->webView()->Shows() == Showing::Pdf)
        {
            // Three equal grabs in a row are needed, and a differing one sets the count back to
            // zero. If the first grab is A and then A, B, B, B, B follow, the count goes 1, 0, 1,
            // 2, 3.
            int unchanged = 0;
            // Events are handled and 50 ms of real time pass between grabs, so pages drawn on the
            // other thread can reach the window. The result is not checked: if the time runs out,
            // the latest grab is used.
            WaitUntil(
                [&] {
                    QImage next = window->Widget()->grab().toImage();
                    unchanged = next == picture ? unchanged + 1 : 0;
                    picture = next;
                    return unchanged >= 3;
                },
                kEventWait,
                [] {
                    QCoreApplication::processEvents();
                    QThread::msleep(50);
                });
        }
        ASSERT_FALSE(picture.isNull());
        // The dot in the name becomes a dash, so three.pdf is saved as document-three-pdf.png.
        EXPECT_TRUE(picture.save(QString("app-pictures/document-%1.png").arg(QString(name).replace('.', '-'))));
        Close();
    }
}

} // namespace
