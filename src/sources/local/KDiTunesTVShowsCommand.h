#pragma once

#include "browser/KDCommand.h"

// Every TV show of the music library (tvShowID 0), or the episodes of one.
class KDiTunesTVShowsCommand : public KDCommand {
public:
    KDiTunesTVShowsCommand();

    static std::shared_ptr<KDiTunesTVShowsCommand> commandWithTVShowID(quint64 tvShowID);

    quint64 tvShowID() const { return m_tvShowID; }
    void setTvShowID(quint64 tvShowID) { m_tvShowID = tvShowID; }

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    quint64 m_tvShowID = 0;
};
