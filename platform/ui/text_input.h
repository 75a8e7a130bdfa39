// Text fields (one line: placeholder, secure entry, keyboard kinds, return key, border styles) and text
// views (many lines, scrolling, editable or not). The focus chain: Tab moves through the fields in the
// order they were made; the return key asks the delegate, which may hand the focus on.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"

// Forward declarations keep the Qt widget headers out of this header, so code that calls through
// Editor() has to include them itself.
class QLineEdit;
class QPlainTextEdit;

namespace tb
{

class TextField;

enum class TextBorderStyle
{
    None,
    Line,
    Bezel,
    RoundedRect
};

// Kinds of keyboard: the number pad and phone pad admit only what they can type.
enum class KeyboardType
{
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};

enum class ReturnKeyType
{
    Default,
    Go,
    Google,
    Join,
    Next,
    Route,
    Search,
    Send,
    Yahoo,
    Done,
    EmergencyCall
};

enum class AutocapitalizationType
{
    None,
    Words,
    Sentences,
    AllCharacters
};

enum class AutocorrectionType
{
    Default,
    No,
    Yes
};

// The should-questions answer true and the notifications do nothing unless overridden, so a
// delegate implements only the moments it cares about. The field is passed by reference, which
// lets one delegate serve several fields and tell them apart by address.
class TextFieldDelegate
{
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool TextFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void TextFieldDidBeginEditing(TextField& field) {}
    virtual bool TextFieldShouldEndEditing(TextField& field) { return true; }
    virtual void TextFieldDidEndEditing(TextField& field) {}
    // The return key. True lets the field send EditingDidEndOnExit.
    virtual bool TextFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control
{
  public:
    explicit TextField(Rect frame = {});
    ~TextField() override;

    std::string Text() const;
    void SetText(const std::string& text);
    std::string Placeholder() const;
    void SetPlaceholder(const std::string& text);
    void SetFont(const Font& font);
    void SetTextColor(Color c);
    void SetTextAlignment(TextAlignment a);
    TextBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TextBorderStyle style);
    bool IsSecureTextEntry() const { return secure_; }
    void SetSecureTextEntry(bool secure);
    KeyboardType GetKeyboardType() const { return keyboard_; }
    void SetKeyboardType(KeyboardType type);
    ReturnKeyType GetReturnKeyType() const { return returnKey_; }
    // Only records the value, as do the inline setters for capitals, correction and clearing
    // below: none of them touches edit_ here, so a change has no effect until other code reads the
    // stored value.
    void SetReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
    AutocapitalizationType Autocapitalization() const { return autocap_; }
    void SetAutocapitalizationType(AutocapitalizationType t) { autocap_ = t; }
    AutocorrectionType Autocorrection() const { return autocorrect_; }
    void SetAutocorrectionType(AutocorrectionType t) { autocorrect_ = t; }
    bool ClearsOnBeginEditing() const { return clearsOnBegin_; }
    void SetClearsOnBeginEditing(bool on) { clearsOnBegin_ = on; }
    void SetEnabled(bool enabled) override;

    // The field keeps a weak reference, so the caller must own the delegate. Once the owner drops
    // it, Delegate() returns null and has to be checked before use. A delegate that itself owns
    // the field therefore forms no ownership cycle.
    void SetDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> Delegate() const { return delegate_.lock(); }

    // Asked afresh each time, so a disabled field refuses focus until it is enabled again.
    bool CanBecomeFirstResponder() const override { return IsEnabled(); }
    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;
    bool IsEditing() const { return editing_; }

    // The return key as the user presses it.
    void PressReturn();
    QLineEdit* Editor() const { return edit_; }

  protected:
    void PresentationChanged() override;
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    // Opens the private Began() and Ended() to the filter class; other outside code can only read
    // the outcome through IsEditing().
    friend class TextFieldFilter;
    void Began();
    void Ended();
    // Plain pointer with no initialiser, so the constructor must set it before anything reads it
    // or hands it out through Editor().
    QLineEdit* edit_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    TextBorderStyle border_ = TextBorderStyle::None;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    AutocapitalizationType autocap_ = AutocapitalizationType::Sentences;
    AutocorrectionType autocorrect_ = AutocorrectionType::Default;
    bool clearsOnBegin_ = false;
    bool editing_ = false;
};

class TextView : public View
{
  public:
    explicit TextView(Rect frame = {});
    std::string Text() const;
    void SetText(const std::string& text);
    void SetFont(const Font& font);
    void SetTextColor(Color c);
    bool IsEditable() const { return editable_; }
    void SetEditable(bool editable);
    // Unlike a field, a text view accepts focus whatever editable_ says, so a read-only view can
    // still be first responder.
    bool CanBecomeFirstResponder() const override { return true; }
    bool BecomeFirstResponder() override;
    QPlainTextEdit* Editor() const { return edit_; }

  protected:
    void PresentationChanged() override;

  private:
    QPlainTextEdit* edit_;
    bool editable_ = true;
};

} // namespace tb
