// CIdentificationImageView: the pages of the last scanned sheet, scaled to
// the view (PlacePages), over the recognition parameters' background.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "ui/scan/batchscan/PagePlacement.h"

class CxImage;

class CIdentificationImageView : public QScrollArea {
    Q_OBJECT
public:
    explicit CIdentificationImageView(QWidget* parent = nullptr);
    ~CIdentificationImageView() override;

    // Replaces the pages with the files of the ";"-joined list (empty
    // pieces passed over); a file that cannot be read keeps its place as
    // an empty page. The caller repaints.
    void SetSheetImages(const CString& paths);
    // Nonzero: two columns. Set by the owner, followed by a repaint.
    int m_twoColumns = 0;
    // Relays out and repaints.
    void Repaint();

    const std::vector<CString>& PagePaths() const { return m_paths; }
    // The page view as shown, for tests.
    QImage Render() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PagePlacement Placement(const QSize& client) const;
    class Canvas;
    Canvas* m_canvas;
    CString m_pageText;
    std::vector<CString> m_paths;
    std::vector<std::unique_ptr<CxImage>> m_images;  // one per path, empty when unreadable
    friend class Canvas;
};
