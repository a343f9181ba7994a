/*
 * Builds the process's engine table once, pointing each entry at the engine's global flat function
 * of the same name in place of the failing default.
 */
#include "client/services/media/QVMediaEngine.h"

#include "avs/room/AvsInterface.h"

namespace qv {

const QVMediaEngine& defaultMediaEngine() {
  // A function-local static is initialised exactly once, even with concurrent first callers, and
  // the same table is returned by reference from then on; every entry is assigned here, so none
  // keeps its failing default.
  static const QVMediaEngine engine = [] {
    QVMediaEngine table;
    table.OpenAvs = &::OpenAvs;
    table.SetAvsToken = &::SetAvsToken;
    table.ConnectAvs = &::ConnectAvs;
    table.CloseAvs = &::CloseAvs;
    table.CreateMic = &::CreateMic;
    table.DeleteMic = &::DeleteMic;
    table.SetMicAudioConf = &::SetMicAudioConf;
    table.SetMicVideoConf = &::SetMicVideoConf;
    table.SetMicAudioInfo = &::SetMicAudioInfo;
    table.SetMicVideoInfo = &::SetMicVideoInfo;
    table.OpenMic = &::OpenMic;
    table.CloseMic = &::CloseMic;
    table.SetMicAudioRecvState = &::SetMicAudioRecvState;
    table.SetMicVideoRecvState = &::SetMicVideoRecvState;
    table.BeginSpeak = &::BeginSpeak;
    table.StopSpeak = &::StopSpeak;
    table.OpenLocalVideo = &::OpenLocalVideo;
    table.StopLocalVideo = &::StopLocalVideo;
    table.GetSpeakAudioInfo = &::GetSpeakAudioInfo;
    table.GetSpeakVideoInfo = &::GetSpeakVideoInfo;
    table.SendAudioFrame = &::SendAudioFrame;
    table.SendAvsVideoFrame = &::SendAvsVideoFrame;
    table.SetEventCallBack = &::SetEventCallBack;
    table.SetLocalAudioShowCallBack = &::SetLocalAudioShowCallBack;
    table.SetLocalVideoShowCallBack = &::SetLocalVideoShowCallBack;
    table.CalcAvsRTT = &::CalcAvsRTT;
    return table;
  }();
  return engine;
}

}  // namespace qv
