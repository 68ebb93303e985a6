#pragma once
// The EEPROM program-data record as the program prepares it for FT_EE_Read:
// signatures, version 5, and zeroed string buffers of FTDI's sizes.

#include "platform-d2xx-types.h"

namespace slate::sim::test {

struct ProgramDataRecord {
    char manufacturer[32] = {};
    char manufacturerId[16] = {};
    char description[64] = {};
    char serial[16] = {};
    FT_PROGRAM_DATA data{};

    ProgramDataRecord()
    {
        data.Signature1 = 0x00000000;
        data.Signature2 = 0xFFFFFFFF;
        data.Version = 5;
        data.Manufacturer = manufacturer;
        data.ManufacturerId = manufacturerId;
        data.Description = description;
        data.SerialNumber = serial;
    }
    ProgramDataRecord(const ProgramDataRecord&) = delete;
    ProgramDataRecord& operator=(const ProgramDataRecord&) = delete;
};

}  // namespace slate::sim::test
