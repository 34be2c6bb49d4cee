/*
 * Describes the image an update writes, from a file path or from bytes in memory, fills a
 * FirmwareUpdateSession from it, and runs that session. fillUpdateSession must come before
 * runUpdateSession, which turns any exception from the run into a failed result.
 */
#include "app/UpdateSessionSetup.h"

#include <exception>
#include <iostream>
#include <utility>

UpdateImage UpdateImage::fromFile(std::string path)
{
    UpdateImage image;
    image.isFile = true;
    image.path = std::move(path);
    return image;
}

UpdateImage UpdateImage::inMemory(const uint8_t* bytes, int size)
{
    UpdateImage image;
    image.bytes = bytes;
    image.size = size;
    return image;
}

void fillUpdateSession(FirmwareUpdateSession& session, const UpdateImage& image,
                       FirmwareUpdateSession::ProgressCallback progress, ReopenWait& wait, int replyTimeoutMs,
                       int comeBackMs)
{
    void* reopenUser = wait.milliseconds == defaultReopenWaitMs ? nullptr : &wait;
    session.timeoutMs = replyTimeoutMs;
    session.error = 0;
    // A file image clears the in-memory fields and a memory image clears the path, so a refilled
    // session keeps nothing of an earlier image.
    session.firmwarePath = image.isFile ? image.path : std::string();
    session.progressCallback = progress;
    session.progressUser = nullptr;
    session.image = image.isFile ? nullptr : image.bytes;
    session.imageSize = image.isFile ? 0 : image.size;
    session.loadFromFile = image.isFile;
    session.phaseDelayMs = 0;
    session.packetDelayMs = 0;
    // The same callback and user pointer serve both before and after the flash.
    session.beforeFlashCallback = reopenDevice;
    session.beforeFlashUser = reopenUser;
    session.afterFlashCallback = reopenDevice;
    session.afterFlashUser = reopenUser;
    session.comeBackMs = comeBackMs;
}

bool runUpdateSession(FirmwareUpdateSession& session, MVDevice* device)
{
    try
    {
        return session.run(device);
    }
    catch (const std::exception& e)
    {
        // The exception's message goes to standard output; the session's error field is left as
        // the run set it.
        std::cout << "Firmware update stopped: " << e.what() << std::endl;
        return false;
    }
}
