// One pass wired to its outputs: a listener for each sink given.
#include "tools/tambril_check/run/check_run.h"

#include <memory>
#include <vector>

#include "tools/tambril_check/report/writers.h"

// Builds a listener for each output that is set, hands them all to a single RunPass and gathers
// what comes back into a CheckResult. The listeners stay in `owned` until the return, so the
// page's pictures can still be read after the pass.
CheckResult RunCheck(const RunRequest& request, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer) {
    // In this order: the report is begun first, and of a frame's outputs written first.
    std::vector<std::unique_ptr<PassListener>> owned;
    if (outputs.report) owned.push_back(MakeReportWriter(*outputs.report, request.inputName, request.format));
    if (outputs.video) owned.push_back(MakeClipViewWriter(*outputs.video));
    if (outputs.pictures) {
        owned.push_back(MakePictureWriter(*outputs.pictures, request.pictureFrames, request.worst, request.pictureMode,
                                          request.captions));
    }
    PageWriter* page = nullptr;
    if (outputs.html || outputs.page) {
        // outputs.page is null when only html is set; the writer then makes pictures and no page.
        auto writer = std::make_unique<PageWriter>(outputs.page, request.inputName, outputs.toolVersion, request.language);
        // Taken before the move, which leaves `writer` null but does not move the object itself.
        page = writer.get();
        owned.push_back(std::move(writer));
    }
    if (outputs.summary) owned.push_back(MakeSummaryWriter(*outputs.summary, request.inputName, request.format));
    if (outputs.plot) owned.push_back(MakePlotWriter(*outputs.plot, request.language));
    std::vector<PassListener*> listeners;
    for (const auto& l : owned) listeners.push_back(l.get());

    PassResult pass = RunPass(request.check, reader, listeners, observer);
    CheckResult result;
    result.colour = pass.colour;
    result.summary = std::move(pass.summary);
    result.timeline = std::move(pass.timeline);
    // With 5 worst frames asked for and 3 candidates, this is 3.
    if (outputs.pictures) result.worstPictured = std::min(pass.worstCandidates, request.worst);
    if (page) result.htmlPictures = page->Pictures();
    return result;
}
