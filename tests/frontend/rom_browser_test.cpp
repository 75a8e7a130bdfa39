// The ROM browser: its sections ("#" first), search, detail lists, deletion, the import of handed-over
// files and the one-time move of older versions' files, on real files in a private data folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cart/memmap.h"
#include "frontend/emulator_controller.h"
#include "frontend/rom_browser_controller.h"
#include "frontend/save_manager.h"
#include "frontend/settings_controller.h"
#include "platform/services/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/frontend/menu_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/image_files.h"
#include "tests/support/testdata.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace
{
// Each test here that uses the fixture puts real files below a private home folder, shows the
// browser as the root of a navigation stack and drives it by simulated taps, typing and
// notifications. It then checks the controller's lists against its table and, where files move or
// go, against the disk. Files have to be written before ShowBrowser, because one written later is
// not listed until the browser reads the folder again. ShowBrowser also sets the two shared
// members, so Type and OpenFirstDetails need it to have run first.
class RomBrowserTest : public MenuTest
{
  protected:
    void TearDown() override
    {
        MenuTest::TearDown();
        // The ROM and SRAM folders are settings of the port, not of this object, and outlive it.
        // Left alone, they would hand the next test in the process a path inside this test's home.
        HJSetRomFolder("");
        HJSetSramFolder("");
    }
    // Has to be the path the frontend itself derives from the private home. The tests place files
    // here and expect the browser to find them without being told where to look.
    std::string Documents() const { return home.Path() + "/data/Documents"; }
    std::string States() const { return home.Path() + "/data/States"; }
    // Writes a file (and its folders) with the given contents.
    static void Put(const std::string& path, const std::string& contents = "x")
    {
        // An output stream does not create missing folders and would fail silently, so they are
        // made first. Folders that exist already are no error.
        fs::create_directories(fs::path(path).parent_path());
        // An existing file is truncated, so a second Put of the same path replaces its contents.
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the browser lists it.
        std::ofstream(path, std::ios::binary) << contents;
    }
    void PutRom(const std::string& name) { Put(Documents() + "/" + name); }
    // The browser as the root of a navigation stack, shown.
    std::shared_ptr<KPROMBrowserController> ShowBrowser()
    {
        // Kept in a member as well as returned, because the helpers below reach the browser and
        // its stack through the members.
        browser = std::make_shared<KPROMBrowserController>();
        nav = std::make_shared<tb::NavigationController>(browser);
        Show(nav);
        return browser;
    }
    // The detail list of the browser's first row, opened by its accessory button; null if none came up.
    std::shared_ptr<KPROMBrowserController> OpenFirstDetails()
    {
        browser->GetTableView()->UserTapAccessory({0, 0});
        // The tap may start an animated push. Settling first makes the top of the stack the final
        // one when it is read.
        Settle();
        return std::dynamic_pointer_cast<KPROMBrowserController>(nav->TopViewController());
    }
    // Turns a list into plain strings in list order, so one comparison checks membership, order
    // and count, and a failure prints readable names.
    static std::vector<std::string> FileNames(const std::vector<std::shared_ptr<KPFileListItem>>& list)
    {
        std::vector<std::string> names;
        for (auto& item : list)
            names.push_back(item->FileName());
        return names;
    }
    static std::vector<std::string> DisplayNames(const std::vector<std::shared_ptr<KPFileListItem>>& list)
    {
        std::vector<std::string> names;
        for (auto& item : list)
            names.push_back(item->DisplayName());
        return names;
    }
    // Stands in for typing: focuses the bar, sets the whole text, then calls the change handler by
    // hand with the same text. The text replaces what the bar held, so cases run in a loop do not
    // build on one another.
    void Type(const std::string& text)
    {
        auto bar = browser->SearchDisplay()->Bar();
        bar->BecomeFirstResponder();
        bar->SetText(text);
        browser->SearchDisplay()->SearchBarTextDidChange(*bar, text); // as typing tells it
    }

    // Null until ShowBrowser has run. The navigation controller is built around this same object,
    // so a test can compare the stack's top with it.
    std::shared_ptr<KPROMBrowserController> browser;
    std::shared_ptr<tb::NavigationController> nav;
};

TEST(RomExtensions, OnlyTheThreeCartridgeExtensions)
{
    // The match is exact: no change of case and no trimming, so "SMC" and "smc " are refused. The
    // next test still lists 1942.SMC, so an upper-case extension alone does not keep a file out of
    // the browser.
    const std::pair<const char*, bool> cases[] = {{"smc", true}, {"sfc", true}, {"zip", true}, {"SMC", false},
                                                  {"", false},   {"frz", false}, {"srm", false}, {"smc ", false}};
    for (auto& [extension, expected] : cases)
        EXPECT_EQ(KPROMBrowserController::IsROMExtension(extension), expected) << "'" << extension << "'";
}

TEST_F(RomBrowserTest, SectionsPutNamesWithoutALeadingLetterFirst)
{
    // The names cover each way of sorting: two start with a digit and share "#", alpha.sfc checks
    // that a lower-case letter lands under "A", and the last three have no ROM extension and must
    // not appear.
    for (const char* name : {"Zelda.zip", "3D.smc", "Super Mario.smc", "alpha.sfc", "1942.SMC", "Bravo.smc",
                             "notes.txt", "Game.srm", "Game.000.frz"})
        PutRom(name);
    // Its name passes the extension check, so only a look at the kind of the entry can keep it
    // out.
    fs::create_directories(Documents() + "/Folder.smc"); // a folder is not a ROM
    ShowBrowser();

    EXPECT_EQ(browser->Title(), "ROMs");
    // The order ignores case: alpha.sfc stands between 3D.smc and Bravo.smc. Compared by bytes it
    // would come last, after Zelda.zip, and "A" would no longer sit between "#" and "B".
    EXPECT_EQ(FileNames(browser->RomList()),
              (std::vector<std::string>{"1942.SMC", "3D.smc", "alpha.sfc", "Bravo.smc", "Super Mario.smc", "Zelda.zip"}));
    EXPECT_EQ(DisplayNames(browser->RomList())[0], "1942");
    EXPECT_EQ(browser->SectionTitles(), (std::vector<std::string>{"#", "A", "B", "S", "Z"}));
    // A marker is the index in RomList at which its section starts. "#" starts at 0 and "A" at 2,
    // so "#" has 2 - 0 = 2 rows. The last section runs to the end of the list: "Z" starts at 5 of
    // 6 files and has 1 row.
    EXPECT_EQ(browser->SectionMarkers(), (std::vector<size_t>{0, 2, 3, 4, 5}));

    auto table = browser->GetTableView();
    ASSERT_EQ(table->NumberOfSections(), 5);
    EXPECT_EQ(table->NumberOfRowsInSection(0), 2);
    EXPECT_EQ(table->NumberOfRowsInSection(4), 1);
    EXPECT_EQ(table->SectionIndexTitles(), browser->SectionTitles());
    EXPECT_EQ(table->Layout().sections[3].headerTitle, "S");
    // An index path is section, then row. Row 1 of section 0 is item 0 + 1 of the list, shown
    // without its extension.
    EXPECT_EQ(table->CellForRow({0, 1})->TextLabel()->Text(), "3D");
    // The folders given to the port are the documents folder.
    EXPECT_EQ(HJDirectoryForFileType(HJFileTypeROM), Documents());
    EXPECT_EQ(HJDirectoryForFileType(HJFileTypeSRAM), Documents());
}

TEST_F(RomBrowserTest, SearchKeepsCaseInsensitiveMatchesOfTheFileName)
{
    for (const char* name : {"Super Mario.smc", "Mario Kart.sfc", "3D.smc", "Zelda.zip"})
        PutRom(name);
    ShowBrowser();
    struct Case
    {
        std::string text;
        std::vector<std::string> files;
        std::vector<std::string> titles;
    };
    // The cases run in turn on one browser, so each search has to start from the full list and not
    // from the previous result: after "zz" has left nothing, the empty text must bring back all
    // four files. ".SMC" shows that the extension is searched too, although the rows do not
    // display it.
    const Case cases[] = {
        {"ario", {"Mario Kart.sfc", "Super Mario.smc"}, {"M", "S"}},
        {"ARIO K", {"Mario Kart.sfc"}, {"M"}},
        {".SMC", {"3D.smc", "Super Mario.smc"}, {"#", "S"}},
        {"zz", {}, {}},
        {"", {"3D.smc", "Mario Kart.sfc", "Super Mario.smc", "Zelda.zip"}, {"#", "M", "S", "Z"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "'");
        Type(c.text);
        EXPECT_EQ(FileNames(browser->FilteredRomList()), c.files);
        // Sections are built from the matches, so a letter without a match has no title. "ARIO K"
        // leaves only Mario Kart.sfc and therefore only "M".
        EXPECT_EQ(browser->FilteredSectionTitles(), c.titles);
        auto results = browser->SearchDisplay()->ResultsTableView();
        EXPECT_EQ(results->NumberOfSections(), static_cast<int>(c.titles.size()));
    }
    EXPECT_EQ(browser->RomList().size(), 4u) << "the list under the search is unchanged";
    browser->SearchDisplay()->Bar()->PressCancel();
    EXPECT_FALSE(browser->SearchDisplay()->IsActive());
    // Back to the unfiltered table with "#", "M", "S" and "Z", whatever the last search showed.
    EXPECT_EQ(browser->GetTableView()->NumberOfSections(), 4);
}

TEST_F(RomBrowserTest, DetailListsStopAtTheFirstMissingSlot)
{
    PutRom("Game.smc");
    PutRom("Game.srm");
    PutRom("Other.smc");
    PutRom("Plain.smc");
    // Game has slots 0, 1 and 3, so the scan ends at the missing slot 2 and 003 is not listed.
    // Other has no slot 0 but has 1 and 2, and the scan ends at 3.
    for (const char* state : {"Game.000.frz", "Game.001.frz", "Game.003.frz", "Other.001.frz", "Other.002.frz"})
        Put(States() + "/" + state);
    ShowBrowser();

    // Only ROMs with battery RAM or a state offer details.
    ASSERT_EQ(FileNames(browser->RomList()), (std::vector<std::string>{"Game.smc", "Other.smc", "Plain.smc"}));
    auto table = browser->GetTableView();
    EXPECT_EQ(table->CellForRow({0, 0})->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton);
    // Other.smc has no battery RAM, so its states alone must be enough for the button.
    EXPECT_EQ(table->CellForRow({1, 0})->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton);
    EXPECT_EQ(table->CellForRow({2, 0})->AccessoryType(), tb::TableViewCellAccessory::None);

    struct Case
    {
        tb::IndexPath row;
        std::vector<std::string> names;
        std::vector<std::string> files;
        std::vector<std::string> titles;
        std::vector<size_t> markers;
    };
    // Markers count as in the main list. Game.smc and its battery RAM fill indexes 0 and 1, so
    // "Save Points" starts at 2. Other.smc has only the cartridge before its states, so there it
    // starts at 1.
    const Case cases[] = {
        {{0, 0},
         {"Game.smc", "Battery Save", "Last Played Spot", "Save Slot 1"},
         {"Game.smc", "Game.srm", "Game.000.frz", "Game.001.frz"},
         {"Cartridge Files", "Save Points"},
         {0, 2}},
        // No running state: slot 0 does not end the scan.
        {{1, 0}, {"Other.smc", "Save Slot 1", "Save Slot 2"}, {"Other.smc", "Other.001.frz", "Other.002.frz"},
         {"Cartridge Files", "Save Points"}, {0, 1}},
    };
    for (const Case& c : cases)
    {
        table->UserTapAccessory(c.row);
        Settle();
        // A detail list is of the same class as the browser, so the same accessors read its items,
        // titles and markers.
        auto details = std::dynamic_pointer_cast<KPROMBrowserController>(nav->TopViewController());
        ASSERT_TRUE(details);
        SCOPED_TRACE(details->Title());
        EXPECT_EQ(details->GetTableView()->Style(), tb::TableViewStyle::Grouped);
        EXPECT_EQ(DisplayNames(details->RomList()), c.names);
        EXPECT_EQ(FileNames(details->RomList()), c.files);
        EXPECT_EQ(details->SectionTitles(), c.titles);
        EXPECT_EQ(details->SectionMarkers(), c.markers);
        // The sections have titles, but the table must not offer them as an index. The index and
        // the search belong to the main list.
        EXPECT_TRUE(details->GetTableView()->SectionIndexTitles().empty());
        EXPECT_FALSE(details->SearchDisplay());
        // The next case taps a row of the main table, so the browser has to be on top of the stack
        // again.
        nav->PopViewController(false);
        Settle();
    }
}

TEST_F(RomBrowserTest, DeletingFromADetailListRemovesThatFileAndTheLastOnePopsTheList)
{
    PutRom("Game.smc");
    Put(States() + "/Game.000.frz");
    Put(States() + "/Game.001.frz");
    ShowBrowser();
    auto details = OpenFirstDetails();
    ASSERT_TRUE(details);
    auto table = details->GetTableView();
    ASSERT_EQ(table->NumberOfSections(), 2);

    // Slot 1 lies in the states folder, not beside the ROM.
    table->UserRequestDelete({1, 1});
    // Deleting takes two user actions, a request and a confirmation. The path {1, 1} is "Save
    // Points", second row: slot 0 is row 0 and slot 1 is row 1.
    table->UserConfirmDelete();
    EXPECT_FALSE(fs::exists(States() + "/Game.001.frz"));
    EXPECT_TRUE(fs::exists(States() + "/Game.000.frz"));
    EXPECT_EQ(table->NumberOfRowsInSection(1), 1);

    // The cartridge was its section's only row: the section goes.
    table->UserRequestDelete({0, 0});
    table->UserConfirmDelete();
    EXPECT_FALSE(fs::exists(Documents() + "/Game.smc"));
    ASSERT_EQ(table->NumberOfSections(), 1);
    // "Save Points" has moved up from section 1 to section 0, which is why the next request uses
    // {0, 0} for the remaining state.
    EXPECT_EQ(details->SectionTitles(), (std::vector<std::string>{"Save Points"}));
    EXPECT_EQ(nav->TopViewController(), details);

    table->UserRequestDelete({0, 0});
    table->UserConfirmDelete();
    // The list pops itself after its last file has gone. The pop has to finish before the top of
    // the stack is compared.
    Settle();
    EXPECT_FALSE(fs::exists(States() + "/Game.000.frz"));
    EXPECT_EQ(nav->TopViewController(), browser) << "an emptied detail list pops itself";
    // The ROM was deleted in the detail list, yet the browser's own list must have dropped it by
    // the time it is back on top.
    EXPECT_TRUE(browser->RomList().empty());
}

TEST_F(RomBrowserTest, DeletingTheCartridgeFirstLeavesOneSectionOfSavePoints)
{
    PutRom("Game.smc");
    // Three states, so that a stale marker would show. "Save Points" starts at index 1 while the
    // cartridge is listed.
    for (const char* state : {"Game.000.frz", "Game.001.frz", "Game.002.frz"})
        Put(States() + "/" + state);
    ShowBrowser();
    auto details = OpenFirstDetails();
    ASSERT_TRUE(details);
    auto table = details->GetTableView();
    ASSERT_EQ(table->NumberOfSections(), 2);

    table->UserRequestDelete({0, 0});
    table->UserConfirmDelete();
    EXPECT_FALSE(fs::exists(Documents() + "/Game.smc"));
    EXPECT_EQ(details->SectionTitles(), (std::vector<std::string>{"Save Points"}));
    // With the cartridge gone the marker must drop from 1 to 0. If it stayed at 1, the section
    // would count 3 - 1 = 2 rows and lose the running state.
    EXPECT_EQ(details->SectionMarkers(), (std::vector<size_t>{0}));
    ASSERT_EQ(table->NumberOfSections(), 1);
    EXPECT_EQ(table->NumberOfRowsInSection(0), 3);
    EXPECT_EQ(DisplayNames(details->RomList()),
              (std::vector<std::string>{"Last Played Spot", "Save Slot 1", "Save Slot 2"}));
}

TEST_F(RomBrowserTest, StatesAndBatteryRAMOfTheImagePlayedFromTheFileAreListed)
{
    // Game.smc's image left its states and battery RAM under its image's name; another image of the same
    // name (played from another folder) left its own, which are not Game.smc's.
    PutRom("Game.smc");
    PutRom("Game-1a2b3c4d.srm");
    // Both battery RAM files hold the same single character, so nothing but the checksum in the
    // name can tell whose they are.
    PutRom("Game-0badbeef.srm");
    const std::string rom = Documents() + "/Game.smc";
    // The beginning of the state names the full path of this ROM file. That ties the checksum
    // 1a2b3c4d to Game.smc, which the file name alone cannot do, since the other image's files
    // start with "Game-" as well.
    Put(States() + "/Game-1a2b3c4d.000.frz", StateBeginning(rom, 0x1A2B3C4D));
    Put(States() + "/Game-1a2b3c4d.001.frz", StateBeginning(rom, 0x1A2B3C4D));
    // The other image has one slot more than this one. If the two sets were mixed, a "Save Slot 2"
    // would turn up in the detail list.
    for (const char* other : {"Game-0badbeef.000.frz", "Game-0badbeef.001.frz", "Game-0badbeef.002.frz"})
        Put(States() + "/" + other, StateBeginning("/elsewhere/Game.smc", 0x0BADBEEF));
    PutRom("Plain.smc");
    // The only state under this name was written for a file in another folder, so Plain.smc must
    // count as having none.
    Put(States() + "/Plain-00000001.000.frz", StateBeginning("/elsewhere/Plain.smc", 1));
    ShowBrowser();

    auto table = browser->GetTableView();
    EXPECT_EQ(table->CellForRow({0, 0})->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton);
    EXPECT_EQ(table->CellForRow({1, 0})->AccessoryType(), tb::TableViewCellAccessory::None)
        << "another image's states are not this file's";
    auto details = OpenFirstDetails();
    ASSERT_TRUE(details);
    EXPECT_EQ(DisplayNames(details->RomList()),
              (std::vector<std::string>{"Game.smc", "Battery Save", "Last Played Spot", "Save Slot 1"}));
    ASSERT_EQ(FileNames(details->RomList()), (std::vector<std::string>{"Game.smc", "Game-1a2b3c4d.srm",
                                                                        "Game-1a2b3c4d.000.frz",
                                                                        "Game-1a2b3c4d.001.frz"}));
    // A state row starts the game from its slot.
    EXPECT_EQ(KPSaveManager::SlotOfStateFileName(details->RomList()[3]->FileName()), 1);
}

TEST_F(RomBrowserTest, DeletingARomRemovesOnlyTheRomAndARowOrItsSection)
{
    // Two names share "A" and one stands alone under "B", so the first deletion removes a row and
    // the second a whole section.
    for (const char* name : {"Alpha.smc", "Alps.smc", "Beta.smc"})
        PutRom(name);
    PutRom("Alpha.srm");
    ShowBrowser();
    auto table = browser->GetTableView();
    table->UserRequestDelete({0, 0});
    table->UserConfirmDelete();
    EXPECT_FALSE(fs::exists(Documents() + "/Alpha.smc"));
    EXPECT_TRUE(fs::exists(Documents() + "/Alpha.srm")) << "its battery RAM stays";
    EXPECT_EQ(FileNames(browser->RomList()), (std::vector<std::string>{"Alps.smc", "Beta.smc"}));
    EXPECT_EQ(table->NumberOfRowsInSection(0), 1);
    // "A" still has Alps.smc after the first deletion, so "B" is still section 1 and this is
    // Beta.smc.
    table->UserRequestDelete({1, 0});
    table->UserConfirmDelete();
    EXPECT_EQ(browser->SectionTitles(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(table->NumberOfSections(), 1);
}

TEST_F(RomBrowserTest, InboxFilesMoveInUnderFreeNamesAndNeverReplaceAFile)
{
    PutRom("Game.smc");
    Put(Documents() + "/Game 1.smc", "second");
    Put(Documents() + "/Game.smc", "first");
    // Game.smc and Game 1.smc are both taken. The next attempt adds its number to the name already
    // extended, not to the original one, which gives "Game 1 2.smc".
    Put(Documents() + "/Inbox/Game.smc", "handed over");
    Put(Documents() + "/Inbox/README", "readme");
    Put(Documents() + "/README", "mine");
    Put(Documents() + "/Inbox/New.sfc", "new");
    ShowBrowser();

    EXPECT_EQ(ReadWholeFile(Documents() + "/Game.smc"), "first");
    EXPECT_EQ(ReadWholeFile(Documents() + "/Game 1.smc"), "second");
    EXPECT_EQ(ReadWholeFile(Documents() + "/Game 1 2.smc"), "handed over");
    // A name without an extension gets the number at its end. The file is moved although it is not
    // a ROM, and so does not show up in the list below.
    EXPECT_EQ(ReadWholeFile(Documents() + "/README 1"), "readme");
    EXPECT_EQ(ReadWholeFile(Documents() + "/New.sfc"), "new");
    // The folder is removed once it has been emptied.
    EXPECT_FALSE(fs::exists(Documents() + "/Inbox"));
    // A space sorts before a dot, so "Game 1 2.smc" comes before "Game 1.smc", and both come
    // before "Game.smc".
    EXPECT_EQ(FileNames(browser->RomList()),
              (std::vector<std::string>{"Game 1 2.smc", "Game 1.smc", "Game.smc", "New.sfc"}));
}

TEST_F(RomBrowserTest, AnInboxFileThatCannotMoveStaysInTheInbox)
{
    // Every name the move could try is taken, up to the longest name a folder entry may have.
    std::string insertion;
    // Repeats the naming of the move: Game.smc, Game 1.smc, Game 1 2.smc and so on. "Game.smc" has
    // 8 characters, the numbers 1 to 9 add 18 and each two-digit number adds 3. The name ending in
    // 85 has 254 and is written; the one ending in 86 would have 257 and ends the loop.
    for (int n = 1;; n++)
    {
        std::string name = "Game" + insertion + ".smc";
        if (name.size() > 255)
            break;
        Put(Documents() + "/" + name, "kept");
        insertion += " " + std::to_string(n);
    }
    Put(Documents() + "/Inbox/Game.smc", "handed over");
    ShowBrowser();
    // A file that finds no free name must be neither lost nor written over another. It keeps its
    // place and its contents.
    EXPECT_EQ(ReadWholeFile(Documents() + "/Inbox/Game.smc"), "handed over");
    EXPECT_EQ(ReadWholeFile(Documents() + "/Game.smc"), "kept");
}

TEST_F(RomBrowserTest, OlderVersionsFilesMoveInOnce)
{
    // Collides with the Game.srm written next. The file already in the documents folder keeps its
    // name and the moved one becomes "Game 1.srm".
    Put(Documents() + "/SRAM/Game.srm", "sram");
    Put(Documents() + "/Game.srm", "newer sram");
    Put(Documents() + "/Saves/Game.001", "slot 1");
    // This folder lies beside the documents folder, not in it, and held the running states. The
    // one above held the numbered slots, and both end up in the single states folder.
    Put(home.Path() + "/data/Saves/Game.000", "running");
    Put(Documents() + "/Old.002", "old slot 2");
    // Its ending has two digits, where the state files above have three, so it must stay where it
    // is.
    Put(Documents() + "/Notes.12", "not a state");
    ShowBrowser();

    EXPECT_EQ(ReadWholeFile(Documents() + "/Game.srm"), "newer sram");
    EXPECT_EQ(ReadWholeFile(Documents() + "/Game 1.srm"), "sram");
    EXPECT_EQ(ReadWholeFile(States() + "/Game.001.frz"), "slot 1");
    EXPECT_EQ(ReadWholeFile(States() + "/Game.000.frz"), "running");
    EXPECT_EQ(ReadWholeFile(States() + "/Old.002.frz"), "old slot 2");
    EXPECT_TRUE(fs::exists(Documents() + "/Notes.12"));
    for (const std::string& gone : {Documents() + "/SRAM", Documents() + "/Saves", home.Path() + "/data/Saves"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // The stored number is what makes the move happen once, and it outlives the browser object.
    EXPECT_EQ(tb::UserDefaults::Standard().IntegerForKey(KPROMBrowserController::kFileOrganizationVersionKey), 1);

    // Done once: a later listing leaves such folders alone.
    Put(Documents() + "/SRAM/Later.srm");
    // Lists the folder again in the same session. With the version stored as 1 the SRAM folder is
    // not touched, although it exists again.
    browser->ReloadROMList();
    EXPECT_TRUE(fs::exists(Documents() + "/SRAM/Later.srm"));
}

TEST_F(RomBrowserTest, BecomingActiveReadsTheFolderAgain)
{
    PutRom("Alpha.smc");
    ShowBrowser();
    PutRom("Beta.smc");
    // Writing a file does not change the list by itself. Without this check the test could not
    // show that the notification caused the new reading.
    EXPECT_EQ(browser->RomList().size(), 1u);
    tb::NotificationCenter::Default().Post(tb::kApplicationDidBecomeActiveNotification);
    // Checked without settling, so the list must be up to date when Post returns.
    EXPECT_EQ(browser->RomList().size(), 2u);
    EXPECT_EQ(browser->GetTableView()->NumberOfSections(), 2);
    // Once the browser is off screen it no longer listens.
    nav->PushViewController(std::make_shared<tb::ViewController>(), false);
    // The browser has to have left the screen completely before the next notification is posted.
    Settle();
    PutRom("Gamma.smc");
    tb::NotificationCenter::Default().Post(tb::kApplicationDidBecomeActiveNotification);
    // Gamma.smc is on disk, so a browser that still listened would now count 3.
    EXPECT_EQ(browser->RomList().size(), 2u);
}

TEST_F(RomBrowserTest, SelectingARowStartsTheGameByItsBareNameOrFromItsState)
{
    // A working ROM is needed here, since selecting the row really starts the emulation thread.
    Put(Documents() + "/hello_world.sfc", ReadWholeFile(TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc")));
    // Exists but cannot be loaded, so the start logs a failed load and not a missing file. The log
    // check below relies on that difference.
    Put(States() + "/hello_world.001.frz", "not a state");
    ShowBrowser();
    struct Case
    {
        bool details;           // from the detail list
        tb::IndexPath row;      // of the list the game starts from
        const char* initial;    // the state file the game starts from
        const char* loadedPath; // the state file the start tries; empty: the image's running state
    };
    // The order matters. The first case expects that no running state exists yet, and the game it
    // starts may leave one behind.
    const Case cases[] = {
        {false, {0, 0}, "", ""},
        // An earlier version's file, listed and tried as it is (it is no state).
        {true, {1, -1}, "hello_world.001.frz", "hello_world.001.frz"}, // the row is looked up
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.initial);
        auto list = browser;
        if (c.details)
        {
            list = OpenFirstDetails();
            ASSERT_TRUE(list && list->DetailsItem());
        }
        tb::IndexPath row = c.row;
        // A negative row marks one that cannot be written down beforehand, because it depends on
        // what the first game left in the list.
        if (row.row < 0) // the state's row, after the running state the first game left
        {
            const auto& items = list->RomList();
            auto at = std::find_if(items.begin(), items.end(), [&](auto& i) { return i->FileName() == c.initial; });
            ASSERT_NE(at, items.end());
            ASSERT_EQ(list->SectionMarkers().size(), 2u);
            // Turns the index in the whole list into a row of section 1 by taking off the
            // section's start. With the ROM, a running state and slot 1 listed, the index is 2 and
            // the marker 1, which gives row 1.
            row.row = static_cast<int>(at - items.begin()) - static_cast<int>(list->SectionMarkers()[1]);
        }
        // Has to begin before the row is selected, or the first lines of the start could be
        // missed.
        CaptureOutput capture;
        list->GetTableView()->UserSelectRow(row);
        auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(nav->TopViewController());
        ASSERT_TRUE(emulator);
        EXPECT_EQ(emulator->RomFileName(), "hello_world.sfc");
        EXPECT_EQ(emulator->InitialSaveFileName(), c.initial);
        Settle(); // the game starts once the screen has appeared
        EXPECT_TRUE(WaitUntil([&] { return capture.Err().find("Loaded!") != std::string::npos; }));
        // The checksum is that of the loaded image, so the name can be formed only after the wait
        // for "Loaded!".
        const std::string image = HJImageName("hello_world", Memory.CRC32);
        const std::string tried = States() + "/" + (*c.loadedPath ? c.loadedPath : image + ".000.frz");
        std::string log = capture.Err();
        // From the main list the image's running state is tried and is absent. From the detail
        // list the chosen file is tried, exists and is refused. The message tells which path was
        // taken.
        EXPECT_NE(log.find(c.details ? "Failed to load from " + tried : "Save file doesn't exist at: " + tried),
                  std::string::npos)
            << log;
        EXPECT_EQ(HJEmulationThreadAlive.load(), 1) << "the cartridge was found in the documents folder";
        HJSetRunning(0);
        // The thread is asked to stop and then waited for before the screen is popped, so the next
        // case starts without a game still running.
        HJWaitForEmulationEnd();
        nav->PopToRootViewController(false);
        Settle();
    }
}

TEST_F(RomBrowserTest, SettingsButtonOpensEveryRowAsAFormSheet)
{
    ShowBrowser();
    auto item = browser->GetNavigationItem().rightBarButtonItem;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Title(), "Settings");
    EXPECT_EQ(item->Style(), tb::BarButtonStyle::Bordered);
    item->Trigger();
    Settle();
    // The sheet is presented by the navigation stack and wraps a navigation controller of its own,
    // so the settings are looked for at the top of that one.
    auto presented = std::dynamic_pointer_cast<tb::NavigationController>(nav->PresentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->PresentationStyle(), tb::ModalPresentationStyle::FormSheet);
    auto settings = std::dynamic_pointer_cast<KPSettingsController>(presented->TopViewController());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->SoundIndexPath()) << "every row, the sound switch too";
    settings->Done();
    // The sheet has to be gone completely before the stack is asked whether it still presents
    // anything.
    Settle();
    EXPECT_FALSE(nav->PresentedViewController());
}

} // namespace
