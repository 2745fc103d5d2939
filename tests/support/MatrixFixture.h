#pragma once

#include "matrix/KovClass.h"
#include "support/EngineFixture.h"

#include <memory>

/** The screen's matrix, off-screen, showing an engine with a recording output. */
class MatrixFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        kov = std::make_unique<KovClass>(*engine);
        kov->setVisible(true); // as its holder shows it, so that repaints reach the holder
    }

    void TearDown() override
    {
        kov.reset();
        EngineFixture::TearDown();
    }

    std::unique_ptr<KovClass> kov;
};
