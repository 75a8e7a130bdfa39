// A form of text fields: the return key walks the focus chain through the delegate, Tab walks it too,
// the number pad admits digits only, secure entry hides the text, and the editing events arrive in order.
#include <QLineEdit>
#include <string>
#include <vector>

#include "platform/ui/text_input.h"
#include "tests/platform/ui_fixture.h"

namespace
{
// Hands the focus to the field with the next tag when the return key says Next; else closes editing.
class FormDelegate : public tb::TextFieldDelegate
{
  public:
    explicit FormDelegate(tb::View* form) : form_(form) {}
    bool TextFieldShouldReturn(tb::TextField& field) override
    {
        // The tag is noted before the focus moves, so returns lists the fields in the order the
        // key was pressed in them.
        returns.push_back(field.Tag());
        if (field.GetReturnKeyType() == tb::ReturnKeyType::Next)
        {
            // Tags run without gaps from 0 to 4, so the next field is always one tag on. The
            // lowest tag looked up is 1, and if no view carries the tag the focus stays where it
            // is.
            if (auto next = form_->ViewWithTag(field.Tag() + 1))
                next->BecomeFirstResponder();
        }
        else
            field.ResignFirstResponder();
        // Both branches have already moved or dropped the focus by now, so nothing is left for the
        // field to do with the key.
        return false;
    }
    void TextFieldDidBeginEditing(tb::TextField& field) override { began.push_back(field.Tag()); }
    std::vector<int> returns, began;

  private:
    // Not owned. The fixture declares form ahead of delegate, so its own reference to the form is
    // released after the one to the delegate.
    tb::View* form_;
};

class FormTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        form = tb::Make<tb::View>(tb::Rect(0, 0, 768, 400));
        window->AddSubview(form);
        delegate = std::make_shared<FormDelegate>(form.get());
        const char* labels[] = {"Name", "Host/IP", "Port", "User", "Password"};
        for (int i = 0; i < 5; ++i)
        {
            // Rows are 45 apart and 35 high, which leaves gaps of 10: the tops are 10, 55, 100,
            // 145 and 190.
            auto f = tb::Make<tb::TextField>(tb::Rect(115, 10 + 45.0f * i, 180, 35));
            // The tag equals the index in fields, which lets the tests compare FocusedTag() with
            // an index.
            f->SetTag(i);
            f->SetPlaceholder(labels[i]);
            f->SetReturnKeyType(i < 4 ? tb::ReturnKeyType::Next : tb::ReturnKeyType::Done);
            f->SetDelegate(delegate);
            form->AddSubview(f);
            fields.push_back(f);
        }
        fields[2]->SetKeyboardType(tb::KeyboardType::NumberPad);
        fields[4]->SetSecureTextEntry(true);
        window->MakeKeyAndVisible();
        // Qt gives keyboard focus only inside the active window; without this
        // QApplication::focusWidget() could be null when the tests type.
        QApplication::setActiveWindow(window->Widget());
    }
    int FocusedTag() const
    {
        for (auto& f : fields)
            if (f->IsFirstResponder())
                return f->Tag();
        // Tag 0 is a real field, so "no field has the focus" needs a value outside 0 to 4.
        return -1;
    }
    std::shared_ptr<tb::View> form;
    std::shared_ptr<FormDelegate> delegate;
    std::vector<std::shared_ptr<tb::TextField>> fields;
};

TEST_F(FormTest, ReturnWalksTheChainAndDoneClosesIt)
{
    ASSERT_TRUE(fields[0]->BecomeFirstResponder());
    EXPECT_EQ(FocusedTag(), 0);
    // Four presses lead from field 0 to field 4. The fifth, below, meets the Done key and leaves
    // no field focused, so returns gets five entries; began gets 0 from the direct call and 1 to 4
    // from the delegate.
    for (int expected = 1; expected <= 4; ++expected)
    {
        KeyToFocus(Qt::Key_Return);
        EXPECT_EQ(FocusedTag(), expected);
    }
    KeyToFocus(Qt::Key_Return);
    EXPECT_EQ(FocusedTag(), -1);
    EXPECT_EQ(delegate->returns, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(delegate->began, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(fields[4]->IsEditing());
}

TEST_F(FormTest, TabWalksTheSameChain)
{
    fields[0]->BecomeFirstResponder();
    KeyToFocus(Qt::Key_Tab);
    EXPECT_EQ(FocusedTag(), 1);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, not as Key_Tab with a modifier.
    KeyToFocus(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedTag(), 0);
}

TEST_F(FormTest, TypedTextAndTheKindsOfKeyboard)
{
    struct Case
    {
        int field;
        const char* typed;
        std::string kept;
    };
    // In the number pad field "2a1" is filtered key by key: 2 stays, a is dropped, 1 stays, giving
    // "21".
    for (const Case& c : {Case{0, "My server", "My server"}, Case{2, "2a1", "21"}, Case{4, "secret", "secret"}})
    {
        fields[static_cast<size_t>(c.field)]->BecomeFirstResponder();
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        EXPECT_EQ(fields[static_cast<size_t>(c.field)]->Text(), c.kept) << c.typed;
    }
    // Secure entry changes only what is displayed: Text() has just returned "secret" in full,
    // while the editor's display text must differ from it.
    EXPECT_EQ(fields[4]->Editor()->echoMode(), QLineEdit::Password);
    EXPECT_NE(fields[4]->Editor()->displayText().toStdString(), "secret");
    // A one-line field never takes a line break.
    fields[0]->BecomeFirstResponder();
    KeyToFocus(Qt::Key_Return);
    EXPECT_EQ(fields[0]->Text(), "My server");
}

TEST_F(FormTest, EditingEventsWithoutADelegate)
{
    auto f = fields[1];
    f->SetDelegate({});
    std::vector<unsigned> events;
    f->AddTarget(tb::AllEditingEvents, [&](tb::Control&, tb::ControlEvent e) { events.push_back(e); });
    f->BecomeFirstResponder();
    QTest::keyClicks(QApplication::focusWidget(), "ab");
    KeyToFocus(Qt::Key_Return); // without a delegate the return key ends editing
    // Taking the focus gives the first event, the keys a and b give one change each, and Return
    // reports the exit before the plain end.
    EXPECT_EQ(events, (std::vector<unsigned>{tb::EditingDidBegin, tb::EditingChanged, tb::EditingChanged,
                                             tb::EditingDidEndOnExit, tb::EditingDidEnd}));
    EXPECT_FALSE(f->IsFirstResponder());
}

TEST_F(FormTest, ClearsOnBeginEditingAndRefusedBeginning)
{
    struct Refusing : tb::TextFieldDelegate
    {
        bool TextFieldShouldBeginEditing(tb::TextField&) override { return false; }
    };
    auto refusing = std::make_shared<Refusing>();
    fields[3]->SetDelegate(refusing);
    EXPECT_FALSE(fields[3]->BecomeFirstResponder());
    // The focus goes to another field first, so that field 0 begins editing afterwards, with "old"
    // already in it and the clearing switched on.
    fields[1]->BecomeFirstResponder();
    fields[0]->SetText("old");
    fields[0]->SetClearsOnBeginEditing(true);
    fields[0]->BecomeFirstResponder();
    EXPECT_EQ(fields[0]->Text(), "");
}

} // namespace
