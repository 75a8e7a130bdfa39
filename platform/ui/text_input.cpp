/*
 * Wraps Qt's one-line and multi-line editors as views. TextField lays a transparent QLineEdit over
 * a border it paints itself, and an event filter turns the editor's focus and return-key events
 * into delegate calls and control actions. Began and Ended bracket an editing session through the
 * shared editing_ flag, whether focus moves by a Qt event or by a responder call. TextView is a
 * thinner wrapper that reports no editing events.
 */
#include "platform/ui/text_input.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

namespace tb
{

// Watches the editor for focus changes and the return key.
class TextFieldFilter : public QObject
{
  public:
    // The editor is the filter's QObject parent, so Qt deletes the filter along with it.
    explicit TextFieldFilter(TextField* field) : QObject(field->Editor()), field_(field) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type())
        {
        case QEvent::FocusIn:
            field_->Began();
            break;
        case QEvent::FocusOut:
            field_->Ended();
            break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            {
                field_->PressReturn();
                return true; // a one-line field never takes a line break
            }
            break;
        }
        default:
            break;
        }
        // Focus events and other keys are only observed; returning false lets the editor handle
        // them as usual.
        return false;
    }

  private:
    TextField* field_;
};

TextField::TextField(Rect frame) : Control(frame)
{
    edit_ = new QLineEdit(Widget());
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent, so that the white fill and border painted by DrawRect show through.
    edit_->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    edit_->setFont(Font::System(17).ToQt());
    edit_->installEventFilter(new TextFieldFilter(this));
    // Focus given to the outer widget lands on the editor, which is what receives the typing.
    Widget()->setFocusProxy(edit_);
    Widget()->setFocusPolicy(Qt::StrongFocus);
    // textEdited fires for the user's edits but not for setText, so SetText sends no
    // EditingChanged.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this] { SendActions(EditingChanged); });
    edit_->show();
    PresentationChanged();
}

TextField::~TextField() = default;

std::string TextField::Text() const { return edit_->text().toStdString(); }
void TextField::SetText(const std::string& t) { edit_->setText(QString::fromStdString(t)); }
std::string TextField::Placeholder() const { return edit_->placeholderText().toStdString(); }
void TextField::SetPlaceholder(const std::string& t) { edit_->setPlaceholderText(QString::fromStdString(t)); }
void TextField::SetFont(const Font& f) { edit_->setFont(f.ToQt()); }
void TextField::SetTextColor(Color c)
{
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, c.ToQt());
    edit_->setPalette(p);
}
void TextField::SetTextAlignment(TextAlignment a)
{
    edit_->setAlignment(a == TextAlignment::Center ? Qt::AlignCenter : a == TextAlignment::Right ? Qt::AlignRight | Qt::AlignVCenter
                                                                                                  : Qt::AlignLeft | Qt::AlignVCenter);
}

// The style decides both the editor's side inset and what DrawRect paints, so both are refreshed.
void TextField::SetBorderStyle(TextBorderStyle style)
{
    border_ = style;
    PresentationChanged();
    SetNeedsDisplay();
}

void TextField::SetSecureTextEntry(bool secure)
{
    secure_ = secure;
    edit_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

// The validator limits what can be typed, while the hints only advise an input method. With
// DecimalPad, "3.14" or "3,14" can be typed but a second separator is refused. Types without a
// pattern pass null, which lifts an earlier limit.
void TextField::SetKeyboardType(KeyboardType type)
{
    keyboard_ = type;
    const char* pattern = nullptr;
    switch (type)
    {
    case KeyboardType::NumberPad:
        pattern = "[0-9]*";
        break;
    case KeyboardType::DecimalPad:
        pattern = "[0-9]*[.,]?[0-9]*";
        break;
    case KeyboardType::PhonePad:
        pattern = "[0-9+*#() -]*";
        break;
    default:
        break;
    }
    edit_->setValidator(pattern ? new QRegularExpressionValidator(QRegularExpression(pattern), edit_) : nullptr);
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (type == KeyboardType::NumberPad)
        hints = Qt::ImhDigitsOnly;
    else if (type == KeyboardType::EmailAddress)
        hints = Qt::ImhEmailCharactersOnly;
    else if (type == KeyboardType::URL)
        hints = Qt::ImhUrlCharactersOnly;
    edit_->setInputMethodHints(hints);
}

void TextField::SetEnabled(bool enabled)
{
    Control::SetEnabled(enabled);
    edit_->setEnabled(enabled);
}

bool TextField::BecomeFirstResponder()
{
    if (!CanBecomeFirstResponder())
        return false;
    if (auto d = Delegate(); d && !d->TextFieldShouldBeginEditing(*this))
        return false;
    edit_->setFocus(Qt::OtherFocusReason);
    Began(); // the focus event follows only once the window is active
    return true;
}

// The delegate can refuse only here and only during editing; a FocusOut event goes straight to
// Ended. Calling Ended directly also closes a session whose editor never got the real focus.
bool TextField::ResignFirstResponder()
{
    if (auto d = Delegate(); d && editing_ && !d->TextFieldShouldEndEditing(*this))
        return false;
    if (edit_->hasFocus())
        edit_->clearFocus();
    Ended();
    return true;
}

// Reached from both the focus event and BecomeFirstResponder; the first call does the work and the
// flag turns the second into a no-op. It is set before the callbacks, so a nested call stops here
// too.
void TextField::Began()
{
    if (editing_)
        return;
    editing_ = true;
    // Cleared before the delegate is told, so the delegate already sees the empty text.
    if (clearsOnBegin_)
        edit_->clear();
    if (auto d = Delegate())
        d->TextFieldDidBeginEditing(*this);
    SendActions(EditingDidBegin);
}

void TextField::Ended()
{
    if (!editing_)
        return;
    editing_ = false;
    if (auto d = Delegate())
        d->TextFieldDidEndEditing(*this);
    SendActions(EditingDidEnd);
}

void TextField::PressReturn()
{
    // Holds the field alive until the end, since a delegate or action handler may drop the last
    // other reference to it.
    std::shared_ptr<View> keep = weak_from_this().lock();
    auto d = Delegate();
    if (d)
    {
        if (d->TextFieldShouldReturn(*this))
            SendActions(EditingDidEndOnExit);
        // With a delegate the field keeps the focus unless the delegate resigns it; without one,
        // return ends editing below.
        return;
    }
    SendActions(EditingDidEndOnExit);
    ResignFirstResponder();
}

void TextField::PresentationChanged()
{
    QRect r = Widget()->rect();
    // A bordered field 200 wide gives the editor x 6 and width 188, keeping text off the border.
    int inset = border_ == TextBorderStyle::None ? 0 : 6;
    edit_->setGeometry(r.adjusted(inset, 0, -inset, 0));
}

void TextField::DrawRect(QPainter& p, Rect b)
{
    if (border_ == TextBorderStyle::None)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(255, 255, 255));
    // A one-pixel pen is centred on its path, so moving the edges in by half a pixel makes the
    // line cover whole pixels and stay inside the bounds.
    QRectF r = b.ToQt().adjusted(0.5, 0.5, -0.5, -0.5);
    if (border_ == TextBorderStyle::RoundedRect)
        p.drawRoundedRect(r, 6, 6);
    else
        p.drawRect(r);
}

TextView::TextView(Rect frame) : View(frame)
{
    edit_ = new QPlainTextEdit(Widget());
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setFont(Font::System(17).ToQt());
    Widget()->setFocusProxy(edit_);
    edit_->show();
    PresentationChanged();
}

std::string TextView::Text() const { return edit_->toPlainText().toStdString(); }
void TextView::SetText(const std::string& t) { edit_->setPlainText(QString::fromStdString(t)); }
void TextView::SetFont(const Font& f) { edit_->setFont(f.ToQt()); }
void TextView::SetTextColor(Color c)
{
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, c.ToQt());
    edit_->setPalette(p);
}
void TextView::SetEditable(bool editable)
{
    editable_ = editable;
    // setReadOnly chooses interaction flags of its own, so it has to come before the call that
    // sets them explicitly.
    edit_->setReadOnly(!editable);
    // Read-only text still takes the focus so that it can be scrolled and selected with the keyboard.
    edit_->setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
}
bool TextView::BecomeFirstResponder()
{
    edit_->setFocus(Qt::OtherFocusReason);
    return true;
}
void TextView::PresentationChanged() { edit_->setGeometry(Widget()->rect()); }

} // namespace tb
