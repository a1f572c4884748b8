// The program's audio library: output start-up, samples and streams from memory or
// files, channels with attributes and slides, the 3-D listener and syncs (end, free).
// Over OpenAL Soft with libsndfile decoding and a streaming thread: audio*.cpp.
#pragma once
#include <cstdint>

#ifndef QM_AUDIO_BASIC_TYPES
#define QM_AUDIO_BASIC_TYPES
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif

typedef DWORD HSAMPLE;
typedef DWORD HSTREAM;
typedef DWORD HCHANNEL;
typedef DWORD HSYNC;

// Library version 2.4 (high word 0x0204).
#define BASSVERSION 0x0204

// Error codes (BASS_ErrorGetCode).
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_UNKNOWN -1

// Device flags.
#define BASS_DEVICE_3D 4

// Configuration options.
#define BASS_CONFIG_GVOL_SAMPLE 4
#define BASS_CONFIG_GVOL_STREAM 5

// Sample and stream flags.
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_3D 8
#define BASS_SAMPLE_VAM 0x40
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_SAMPLE_OVER_VOL 0x10000
#define BASS_SAMPLE_OVER_POS 0x20000
#define BASS_SAMPLE_OVER_DIST 0x30000
#define BASS_SAMPLE_OVER_MASK 0x30000

// Channel states (BASS_ChannelIsActive).
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

// Attributes.
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_PAN 3

// Position modes.
#define BASS_POS_BYTE 0

// 3-D modes.
#define BASS_3DMODE_NORMAL 0
#define BASS_3DMODE_RELATIVE 1
#define BASS_3DMODE_OFF 2

// Sync types. A mix-time sync runs in the streaming thread when the decoder gets
// there; the others run there too once the point is heard.
#define BASS_SYNC_END 2
#define BASS_SYNC_FREE 8
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000

struct BASS_SAMPLE {
  DWORD freq;      // default playback rate
  float volume;    // default volume 0..1
  float pan;       // default pan -1..1
  DWORD flags;     // BASS_SAMPLE_*
  DWORD length;    // in bytes
  DWORD max;       // simultaneous playbacks
  DWORD origres;   // bits per sample of the source
  DWORD chans;
  DWORD mingap;    // ms between playbacks (kept, not used)
  DWORD mode3d;    // BASS_3DMODE_*
  float mindist;
  float maxdist;
  DWORD iangle;
  DWORD oangle;
  float outvol;
  DWORD vam;       // kept, not used
  DWORD priority;  // kept, not used
};

struct BASS_3DVECTOR {
  float x, y, z;
};

typedef void SYNCPROC(HSYNC handle, DWORD channel, DWORD data, void* user);

// Library.
DWORD BASS_GetVersion();
int BASS_ErrorGetCode();  // of the calling thread's last call
// device -1 or 1: the default output; freq the mixing rate; win and clsid are unused.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free();  // frees every stream and sample (free syncs run), closes the output
BOOL BASS_SetVolume(float volume);
float BASS_GetVolume();  // -1 on failure
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);  // (DWORD)-1 on failure

// The most decoded values (frames x channels) one sample may hold: 64 MiB of floats.
constexpr DWORD BASS_SAMPLE_MAX_VALUES = DWORD(1) << 24;

// Samples: decoded whole at load, as far as the data decodes (not as far as a
// header claims); longer than BASS_SAMPLE_MAX_VALUES fails with BASS_ERROR_MEM. mem TRUE: file is a memory block of length bytes.
HSAMPLE BASS_SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max, DWORD flags);
BOOL BASS_SampleFree(HSAMPLE handle);  // its channels go with it
BOOL BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info);
BOOL BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE* info);
// A new playback; with all max busy, the sample's override rule frees one (onlynew: fail).
// A sample channel is freed when it stops, ends, is overridden or its sample is freed.
HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew);

// Streams: decoded while they play. mem TRUE: file is a memory block that must live
// as long as the stream (length bytes from offset); else a path (length 0 = to the end).
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);

// Channels (sample channels and streams).
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
// Slides the attribute to value over time ms; a volume slide to -1 stops the channel at its end.
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);    // (QWORD)-1 on failure
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);  // the position heard; (QWORD)-1 on failure
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);  // negative on failure
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);  // (QWORD)-1 on failure
// type BASS_SYNC_END or BASS_SYNC_FREE, with BASS_SYNC_MIXTIME / BASS_SYNC_ONETIME.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);

// 3-D. Positions take effect at BASS_Apply3D. Vectors may be null (left unchanged).
BOOL BASS_Set3DFactors(float distf, float rollf, float doppf);  // negative: unchanged
BOOL BASS_Get3DFactors(float* distf, float* rollf, float* doppf);
BOOL BASS_Set3DPosition(const BASS_3DVECTOR* pos, const BASS_3DVECTOR* vel, const BASS_3DVECTOR* front,
                        const BASS_3DVECTOR* top);
BOOL BASS_Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front, BASS_3DVECTOR* top);
void BASS_Apply3D();
// mode -1, min/max < 0, angles -1 and outvol < 0 leave the value unchanged.
BOOL BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle, int oangle,
                                 float outvol);
BOOL BASS_ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max, DWORD* iangle,
                                 DWORD* oangle, float* outvol);
BOOL BASS_ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR* pos, const BASS_3DVECTOR* orient,
                               const BASS_3DVECTOR* vel);
BOOL BASS_ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient, BASS_3DVECTOR* vel);

// Test hooks: the version BASS_GetVersion reports (0 = the real one); a machine
// without an output device (BASS_Init fails with BASS_ERROR_DEVICE).
void audio_test_set_version(DWORD version);
void audio_test_set_no_device(bool none);
