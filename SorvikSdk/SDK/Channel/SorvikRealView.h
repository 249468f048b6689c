#pragma once

#include "SorvikSdk/SDK/Channel/SorvikBaseView.h"

#include <functional>
#include <memory>

// The channel's real-name step: name and ID-card number sent to the ID check; the reply (or
// nil on cancel) goes to the facade, which decides and removes the dialog.
class SorvikRealView : public SorvikBaseView {
public:
    using RealCompletion = std::function<void(const shim::objc::Id&)>;

    static std::shared_ptr<SorvikRealView> create(const shim::Rect& frame);

    RealCompletion completionBlock;

    void doCommit();
    void doCancel();

    explicit SorvikRealView(const shim::Rect& frame) : SorvikBaseView(frame) {}

protected:
    void initUI() override;
    const char* dialogName() const override { return "SorvikRealView"; }

private:
    std::weak_ptr<shim::View> _nameF, _codeF;
};
