#pragma once

#include "mpegdemux/program/system_decoder.h"

namespace qx {

/// The system decoder of ISO/IEC 11172-1 streams: MPEG video on 0xE0-0xEF and MPEG audio on
/// 0xC0-0xDF; other packets are dropped.
class MPEG1SystemDec_c final : public MpegSystemDecoder {
 public:
  void Flush() override;
  bool ParsePacket() override;
  bool GetNextUnit(MpegUnitInfo& unit) override;

 private:
  bool HandleEndCode() override;
  bool HandlePackHeader() override;
  bool CarriesZeroTimeStamp() const override { return false; }
};

}  // namespace qx
