// The text viewers ("txt", "log") and the source-code viewers ("cs", "php", "css", "json", "xml") opened
// through the registry on files the tests write: strict UTF-8, the cut log line, the filled code pages read
// back from the editor in the page (and grabbed to app-pictures/ to be looked at), and the web view's walls
// against a listener on 127.0.0.1.
#include <QFile>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/text/SourceExtensionViewController.h"
#include "app/viewers/text/TextExtensionViewController.h"
#include "platform/ui/text_input.h"
#include "platform/ui/web_view.h"
#include "tests/app/viewer_fixture.h"

namespace fs = std::filesystem;

namespace
{

// Each test writes raw bytes into the cache folder, opens them through the registry as a user
// would, and reads back what the viewer shows. Plain text comes straight from the Qt editor;
// source code comes from scripts run in the web page, whose answers arrive through the event loop.
// The tests share the fixture's window, navigation stack and cache folder, so a test that opens
// one viewer after another in a loop pops each before the next. A page has to finish loading
// before a script can question it, and Evaluate does that waiting.
class TextViewerTest : public CachedViewerTest
{
  protected:
    void SetUp() override
    {
        CachedViewerTest::SetUp();
        Show(std::make_shared<tb::ViewController>());
    }

    // Opens the file as the browser does; the viewer is then on top with the file shown.
    template <typename Viewer>
    std::shared_ptr<Viewer> Open(const std::string& name)
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(cache + name);
        // EXPECT is used because the ASSERT macros can only return from a void function, and this
        // one returns the viewer.
        EXPECT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), name, loader));
        Advance(1);
        // The cast gives null when the controller on top is of another kind, so callers can check
        // the pointer to learn that the right viewer opened.
        return std::dynamic_pointer_cast<Viewer>(navigation->TopViewController());
    }

    static QString Shown(const TextExtensionViewController& viewer)
    {
        return viewer.textView()->Editor()->toPlainText();
    }


    // Waits for the web view's page, then runs script in it and returns the result as text.
    static std::string Evaluate(tb::WebView& view, const std::string& script)
    {
        EXPECT_TRUE(LoopUntil([&] { return !view.IsLoading(); }));
        // The answer lives on the heap and the callback holds its own reference, so an answer that
        // comes after the wait has given up still has somewhere valid to land.
        auto result = std::make_shared<std::optional<std::string>>();
        view.EvaluateJavaScript(script, [result](const std::string& r) { *result = r; });
        EXPECT_TRUE(LoopUntil([&] { return result->has_value(); }));
        // After a failed wait the optional is empty; the placeholder keeps value() from throwing
        // and shows up in the caller's comparison.
        return result->value_or("<no answer>");
    }
};

// Runs the event loop for a while (the page's own requests happen in Chromium's time).
void Settle(int ms)
{
    // A nested loop keeps timers, sockets and the web view's messages moving during the wait,
    // which a plain sleep would block.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// In the second case 0xE9 announces a three-byte sequence that never follows, so decoding fails:
// the editor stays empty and the log line carries the error. The first case also shows that a line
// feed is logged as a space.
TEST_F(TextViewerTest, TextViewersDecodeStrictUtf8AndOnlyTxtLogsACutLine)
{
    const std::string longLine = std::string(100, 'x');
    struct Case
    {
        std::string bytes;
        // A null QString compares equal to an empty one, so QString() serves both for the empty
        // file and for the undecodable one.
        QString shown;
        std::string txtLog; // the line "txt" writes; "log" writes none
    } cases[] = {
        {"caf\xc3\xa9 \xf0\x9f\x98\x80\n", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80\n"),
         "TEST: caf\xc3\xa9 \xf0\x9f\x98\x80 . (null)"},
        {"caf\xe9", QString(), "TEST: (null). The file is not UTF-8 text."},
        {"", QString(), "TEST: . (null)"},
        {longLine, QString::fromStdString(longLine), "TEST: " + std::string(80, 'x') + ". (null)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.txtLog);
        for (const char* extension : {"txt", "log"})
        {
            const std::string name = std::string("file.") + extension;
            Write(name, c.bytes);
            // The capture starts before the file is opened and is new for each extension, so the
            // line "txt" writes cannot be mistaken for output of "log".
            CaptureOutput capture;
            auto viewer = Open<TextExtensionViewController>(name);
            ASSERT_TRUE(viewer);
            EXPECT_EQ(Shown(*viewer), c.shown);
            EXPECT_TRUE(viewer->textView()->Editor()->isReadOnly());
            std::string err = capture.Err();
            if (std::string(extension) == "txt")
            {
                // The closing line feed is part of the search, so anything logged after the
                // expected text fails the test.
                EXPECT_NE(err.find(c.txtLog + "\n"), std::string::npos) << err;
            }
            else
            {
                EXPECT_EQ(err.find("TEST:"), std::string::npos) << err;
            }
            navigation->PopViewController(false);
            Advance(1);
        }
    }
}

TEST_F(TextViewerTest, TheLogLineNeverSplitsAnEmojiAndAFiveMegabyteFileShowsWhole)
{
    // 79 letters and an emoji: the cut at 80 UTF-16 units would fall inside the emoji's pair.
    Write("emoji.txt", std::string(79, 'a') + "\xf0\x9f\x98\x80" + "tail");
    CaptureOutput capture;
    Open<TextExtensionViewController>("emoji.txt");
    // The full stop right after the 79 letters proves that the whole emoji was dropped, not just
    // half of it.
    EXPECT_NE(capture.Err().find("TEST: " + std::string(79, 'a') + ". (null)\n"), std::string::npos);

    std::string big;
    // The loop ends with the first line that reaches 5,242,880 bytes, so the file always finishes
    // on a complete line.
    for (int i = 0; big.size() < 5u * 1024 * 1024; i++)
        big += "line " + std::to_string(i) + " of a large log file\n";
    Write("big.log", big);
    auto viewer = Open<TextExtensionViewController>("big.log");
    // The text is pure ASCII, so one byte in the file is one UTF-16 unit in the editor and the two
    // lengths can be compared directly.
    EXPECT_EQ(Shown(*viewer).size(), qsizetype(big.size()));
}

// The order of replacement matters: if & were replaced after <, the fresh &lt; would turn into
// &amp;lt;. An entity already in the input is ordinary text, so its & is escaped too and &amp;
// becomes &amp;amp;.
TEST(SourceTemplate, EscapesEachOfTheFiveCharactersOnce)
{
    EXPECT_EQ(SourceExtensionViewController::escapeHTML("a&b<c>d\"e'f&amp;"),
              "a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;");
}

class CodeViewerTest : public TextViewerTest
{
  protected:
    // The editor's text in the shown page.
    static std::string EditorText(tb::WebView& view)
    {
        // The fallback text tells a page without an editor apart from an empty file, for which
        // getValue() returns an empty string.
        return Evaluate(view, "window.editor ? window.editor.getValue() : '<no editor>'");
    }
};

TEST_F(CodeViewerTest, EachTemplateShowsTheFileExactlyAndRunsNothingOfIt)
{
    // Each piece aims at one way to go wrong: an HTML parser drops a line feed directly after a
    // textarea tag, the placeholder could be substituted a second time, and the closing tag could
    // end the text area early and let the script run.
    const std::string hostile = "\n<replaceMe/>\r\n</textarea><script>window.hit=1</script>\r\n"
                                "\"double\" 'single' &amp; <b>bold</b> caf\xc3\xa9 \xf0\x9f\x98\x80\n";
    // Only the line ends differ from the input: each CR LF comes back as a single LF.
    const std::string expected = "\n<replaceMe/>\n</textarea><script>window.hit=1</script>\n"
                                 "\"double\" 'single' &amp; <b>bold</b> caf\xc3\xa9 \xf0\x9f\x98\x80\n";
    // A 3 MB JSON file: the page reaches the text area in many pieces, each of which must not cost the
    // whole text again.
    std::string json = "[";
    for (int i = 0; json.size() < 3u * 1024 * 1024; i++)
        json += (i ? ",\n" : "") + std::string("{\"n\":") + std::to_string(i) + ",\"s\":\"a <b> & 'c'\"}";
    json += "]";

    for (const char* extension : {"cs", "php", "css", "json", "xml"})
    {
        // Each pair holds the bytes written and the text expected back. The JSON has no carriage
        // returns, so it must return unchanged.
        for (const auto& [bytes, shown] : std::vector<std::pair<std::string, std::string>>{
                 {hostile, expected}, {"", ""}, {json, json}})
        {
            if (bytes == json && std::string(extension) != "json")
                continue;
            SCOPED_TRACE(std::string(extension) + " file of " + std::to_string(bytes.size()) + " bytes");
            const std::string name = std::string("source.") + extension;
            Write(name, bytes);
            auto viewer = Open<SourceExtensionViewController>(name);
            ASSERT_TRUE(viewer && viewer->webView());
            tb::WebView& view = *viewer->webView();
            std::string text = EditorText(view);
            EXPECT_EQ(text.size(), shown.size());
            // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes; the first 200
            // bytes are enough to see what went wrong.
            EXPECT_TRUE(text == shown) << text.substr(0, 200);
            EXPECT_EQ(Evaluate(view, "typeof window.hit"), "undefined");
            // A script element from the file would raise the count even if the page refused to run
            // it, which the check on window.hit alone would miss.
            EXPECT_EQ(Evaluate(view, "document.querySelectorAll('script').length"),
                      std::string(extension) == "php" ? "8" : "3");
            navigation->PopViewController(false);
            Advance(1);
        }
    }
}

TEST_F(CodeViewerTest, PicturesOfEachKind)
{
    const std::pair<const char*, const char*> sources[] = {
        {"cs", "// A greeting.\nusing System;\n\nnamespace Demo\n{\n    public class Hello\n    {\n"
               "        public static int Main(string[] args)\n        {\n"
               "            Console.WriteLine(\"Hello, \" + args.Length);\n            return 0;\n"
               "        }\n    }\n}\n"},
        {"php", "<html>\n<body>\n<h1 class=\"title\">Orders</h1>\n<?php\n// The open orders.\n"
                "$orders = array(1, 2, 3);\nforeach ($orders as $order) {\n"
                "    echo \"<p>Order \" . $order . \"</p>\";\n}\n?>\n</body>\n</html>\n"},
        {"css", "/* The page. */\nbody {\n  margin: 0;\n  color: #333333;\n  font-family: sans-serif;\n}\n\n"
                "a:hover, .menu > li {\n  text-decoration: underline !important;\n  padding: 4px 8px;\n}\n"},
        {"json", "{\n  \"name\": \"tallowbox\",\n  \"version\": 3,\n  \"enabled\": true,\n"
                 "  \"ratio\": 0.75,\n  \"tags\": [\"viewer\", \"code\"],\n  \"owner\": null\n}\n"},
        {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- The catalogue. -->\n<catalogue>\n"
                "  <book id=\"b1\" lang=\"fr\">\n    <title>Caf\xc3\xa9 cr\xc3\xa8me</title>\n"
                "    <price currency=\"EUR\">12.50</price>\n  </book>\n</catalogue>\n"},
    };
    fs::create_directories("app-pictures");
    for (const auto& [extension, source] : sources)
    {
        SCOPED_TRACE(extension);
        const std::string name = std::string("sample.") + extension;
        Write(name, source);
        auto viewer = Open<SourceExtensionViewController>(name);
        ASSERT_TRUE(viewer && viewer->webView());
        // The text has to be in the editor before the window is grabbed, and these samples use
        // bare line feeds, so they compare unchanged.
        ASSERT_EQ(EditorText(*viewer->webView()), source);
        // Drawn, not blank: the page below the bar holds the gutter, the text and the mode's colours
        // (Chromium paints in its own time).
        QImage picture;
        // Grabs the window afresh on each call and counts distinct colours between a tenth and a
        // quarter of its height, for example rows 80 to 199 of 800. The grab stays in picture, so
        // the image saved below is the one that passed.
        auto colours = [&] {
            picture = window->Widget()->grab().toImage();
            std::set<QRgb> seen;
            for (int y = picture.height() / 10; y < picture.height() / 4; y++)
                for (int x = 0; x < picture.width(); x++)
                    seen.insert(picture.pixel(x, y));
            return seen.size();
        };
        // A blank page has very few colours, while highlighted text with smoothed edges has many.
        // The count in the message is only taken on failure.
        EXPECT_TRUE(LoopUntil([&] { return colours() > 20; })) << colours() << " colours";
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString("app-pictures/code-%1.png").arg(extension)));
        navigation->PopViewController(false);
        Advance(1);
    }
}

TEST_F(CodeViewerTest, TestTemplatesLatin1SourcesAndMissingTemplates)
{
    const std::string folder = cache + "templates/";
    fs::create_directories(folder);
    // Two placeholders check that every occurrence is filled. The temporary stream closes at the
    // end of the statement, so the file is complete before a page loads it.
    std::ofstream(folder + "twice.html") << "<!DOCTYPE html><html><body><pre id=\"a\"><replaceMe/></pre>"
                                            "<pre id=\"b\"><replaceMe/></pre></body></html>";
    // Our page's own script and style beside a page without the editor: the bare text area shows the text.
    for (const char* file : {"viewer.js", "viewer.css"})
        fs::copy_file(std::string(TB_RESOURCES) + "/CodeMirror/" + file, folder + file,
                      fs::copy_options::overwrite_existing);
    // The line feed after the textarea tag is the one the parser drops, which lets the leading
    // line feed of lines.cs survive.
    std::ofstream(folder + "bare.html") << "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"viewer.css\">"
                                           "<script src=\"viewer.js\"></script></head><body>"
                                           "<textarea id=\"code\" is=\"code-area\" readonly>\n<replaceMe/></textarea>"
                                           "</body></html>";
    Write("utf8.cs", "x < y && \"z\"");
    Write("latin1.cs", "caf\xe9");
    Write("lines.cs", "\nfirst\r\nsecond");

    struct Case
    {
        // Reading textContent undoes the escaping, so the expected result is the source itself.
        // Latin-1 bytes leave the placeholders empty, and a missing template gives an empty body.
        // A text area is inline-block by default, so "block" shows that the copied style or script
        // took effect.
        std::string templateName, file, script, result;
    } cases[] = {
        {"twice.html", "utf8.cs", "document.getElementById('a').textContent + '|' + "
                                  "document.getElementById('b').textContent",
         "x < y && \"z\"|x < y && \"z\""},
        {"twice.html", "latin1.cs", "document.body.innerHTML", "<pre id=\"a\"></pre><pre id=\"b\"></pre>"},
        {"missing.html", "utf8.cs", "document.body ? document.body.innerHTML : ''", ""},
        {"bare.html", "lines.cs",
         "var a = document.getElementById('code'); a.value + '|' + getComputedStyle(a).display",
         "\nfirst\nsecond|block"},
    };
    Write("page.cs", "");
    auto viewer = Open<SourceExtensionViewController>("page.cs");
    ASSERT_TRUE(viewer);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.templateName + " with " + c.file);
        // The same viewer is reused, so each case must also replace the page left by the one
        // before.
        viewer->showFile(cache + c.file, folder + c.templateName);
        EXPECT_EQ(Evaluate(*viewer->webView(), c.script), c.result);
    }
}

TEST_F(CodeViewerTest, APageWithoutPolicyStillReachesNothingOutside)
{
    QTcpServer listener;
    // No port is given, so the system picks a free one and the address has to be built after
    // listening starts.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const std::string origin = "http://127.0.0.1:" + std::to_string(listener.serverPort()) + "/";
    const std::string folder = cache + "templates/";
    fs::create_directories(folder);
    // No policy of ours in this page: the walls alone must stop it.
    std::ofstream(folder + "open.html")
        << "<!DOCTYPE html><html><body><img src=\"" << origin << "img.png\">"
        << "<iframe src=\"" << origin << "frame\"></iframe>"
        << "<script>window.ran = 1; fetch('" << origin << "fetch').catch(function () {});</script>"
        << "<pre><replaceMe/></pre></body></html>";
    Write("script.cs", "");
    auto viewer = Open<SourceExtensionViewController>("script.cs");
    ASSERT_TRUE(viewer);
    viewer->showFile(cache + "script.cs", folder + "open.html");
    Evaluate(*viewer->webView(), "1");
    // Without this check, a page whose script never ran would pass for one that was stopped.
    EXPECT_EQ(Evaluate(*viewer->webView(), "String(window.ran)"), "1"); // the page's own script ran
    // The trailing 1 gives the script a simple result while the navigation is still only
    // requested.
    Evaluate(*viewer->webView(), "location.href = '" + origin + "away'; 1");
    Settle(1500);
    // This catches connections that arrived while the loop was running; the next check waits a
    // little longer for a late one.
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_FALSE(listener.waitForNewConnection(200));
    // The page stayed where it was sent.
    EXPECT_NE(Evaluate(*viewer->webView(), "location.protocol"), "http:");
}

} // namespace
