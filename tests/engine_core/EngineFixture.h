// A fresh Director per test (720 x 1280 view, null renderer) and a leak check: every Ref
// made during the test must be gone once the Director is torn down.
#pragma once

#include <gtest/gtest.h>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/Device.h"
#include "engine/render/NullRenderer.h"
#include "engine/render/Renderer.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* d = engine::Director::getInstance();
        d->reset();
        engine::Device::reset();
        _liveAtStart = engine::Ref::getLiveCount();
        setFrame(720, 1280);
        d->getRenderer()->setBackend(&renderer);
    }

    void TearDown() override {
        auto* d = engine::Director::getInstance();
        d->reset();
        d->getRenderer()->setBackend(nullptr);
        engine::AutoreleasePool::getInstance()->clear();
        EXPECT_EQ(engine::Ref::getLiveCount(), _liveAtStart) << "objects leaked or freed twice";
    }

    void setFrame(float w, float h) {
        auto* view = engine::GLView::createWithRect("test", engine::Rect(0, 0, w, h));
        view->setDesignResolutionSize(720, 1280, engine::ResolutionPolicy::FIXED_WIDTH);
        engine::Director::getInstance()->setOpenGLView(view);
    }

    void frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoopIteration(dt);
    }

    engine::NullRenderer renderer;

private:
    long _liveAtStart = 0;
};
