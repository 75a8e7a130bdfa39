// The PDF view: every page of a document (QtPdf) one under another, fitted to the view's width; Ctrl+wheel
// and Ctrl+plus / Ctrl+minus zoom. Links are not followed: nothing leads out of the document.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

class QPdfDocument;
class QPdfView;

namespace tb
{

class PdfView : public View
{
  public:
    enum class Result
    {
        Shown,
        Protected, // the document needs a password
        Unreadable // not a document QtPdf can open
    };

    explicit PdfView(Rect frame = {});
    ~PdfView() override;

    // Opens the document at path (or, with data, from memory).
    Result LoadFile(const std::string& path);
    Result LoadData(const QByteArray& data);

    QPdfDocument* Document() const { return document_; }
    QPdfView* Pages() const { return pages_; }
    // The zoom: 0 while fitted to the width, else the factor.
    double Zoom() const;
    void ZoomBy(double factor);

    bool KeyPressed(QKeyEvent& event) override;

  protected:
    void PresentationChanged() override;

  private:
    Result Finish();
    QPdfDocument* document_;
    QPdfView* pages_;
};

} // namespace tb
