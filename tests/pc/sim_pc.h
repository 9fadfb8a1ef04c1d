#pragma once
// One emulated PC with one simulated drive as its CD source, and the calls a program makes
// to it through MSCDEX. The drive stays reachable for its ground-truth queries.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/mscdex.h"

namespace testing_support {

inline constexpr uint8_t kFill = 0x55;
inline constexpr uint16_t kDrive = 3;

// One machine with one simulated drive, and the calls a program makes.
struct SimPc {
    explicit SimPc(pc::SimProfile profile, std::unique_ptr<pc::ImageSource> image = nullptr)
        : machine(pc::Profile{}, std::make_unique<pc::VirtualClock>()) {
        auto source = std::make_unique<pc::SimulatedDrive>(std::move(profile), std::move(image));
        drive = source.get();
        machine.SetCdSource(std::move(source));
        buffer.assign(70'000, kFill);
    }
    explicit SimPc(const std::string& preset) : SimPc(Preset(preset)) {}

    static pc::SimProfile Preset(const std::string& name) {
        pc::SimProfile profile;
        EXPECT_TRUE(pc::FindSimPreset(name, profile)) << name;
        return profile;
    }

    // Absolute read; returns the carry-or-zero result as the program sees it.
    uint16_t Read(uint32_t sector, uint16_t count) {
        pc::Regs r;
        r.ax = static_cast<uint16_t>(pc::MscdexFunction::AbsoluteRead);
        r.cx = kDrive;
        r.dx = count;
        r.si = static_cast<uint16_t>(sector >> 16);
        r.di = static_cast<uint16_t>(sector & 0xFFFF);
        r.ptr = buffer.data();
        const uint64_t before = machine.clock().NowNs();
        machine.mscdex().Int2F(r);
        lastNs = machine.clock().NowNs() - before;
        return r.carry ? r.al() : 0;
    }
    // Time of one read in milliseconds.
    double TimedMs(uint32_t sector, uint16_t count) {
        EXPECT_EQ(Read(sector, count), 0) << sector;
        return static_cast<double>(lastNs) / 1e6;
    }
    pc::Regs Vtoc(uint8_t index) {
        std::memset(buffer.data(), kFill, pc::kSectorBytes);
        pc::Regs r;
        r.ax = static_cast<uint16_t>(pc::MscdexFunction::ReadVtoc);
        r.cx = kDrive;
        r.dx = index;
        r.ptr = buffer.data();
        machine.mscdex().Int2F(r);
        return r;
    }
    uint32_t SectorTag(uint32_t i) const {
        uint32_t v = 0;
        std::memcpy(&v, buffer.data() + static_cast<size_t>(i) * pc::kSectorBytes, 4);
        return v;
    }
    void Idle(uint64_t ns) { machine.clock().Wait(ns); }

    pc::Machine machine;
    pc::SimulatedDrive* drive = nullptr;
    std::vector<uint8_t> buffer;
    uint64_t lastNs = 0;
};

}  // namespace testing_support
