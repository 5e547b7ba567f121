#pragma once

#include "viewer/ZGPhotoBrowser.h"

#include <QImage>

// "Save to Vantroc": writes the shown picture into Documents. PNG for the
// extensions "png", "ico", "bmp", "tif", "tiff" (exact case), JPEG at quality
// 0.8 otherwise. The name is cleaned into a file name inside Documents ("."
// and ".." refused); an existing file is never replaced: "Beach 2.jpg",
// "Beach 3.jpg"... A failed write removes what it left, shows an error and
// reports failure.
class KDSaveActivity : public ZGActivity {
public:
    static constexpr char kActivityType[] = "com.vantroc.SaveImage";

    QString activityTitle() const override;
    // Exactly [image, string] or [image, string, string].
    bool canPerformWithActivityItems(const QVariantList& items) const override;
    void prepareWithActivityItems(const QVariantList& items) override;
    bool performActivity() override;

    // The file written by the last successful performActivity().
    QString savedPath() const { return m_savedPath; }

private:
    QImage m_image;
    QString m_name;
    QString m_extension;
    QString m_savedPath;
};
