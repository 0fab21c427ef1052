// The model layer's records: a ModelBase holds the shared data of one loaded
// model, a Model is one drawable instance of a base with its own matrices,
// draw settings and copies. Both handle records begin with the handle header.
// A loader fills them consistently: counts, arrays, change-check records and
// their masks, owned flags.
#pragma once

#include <cstdint>

#include "Handle.h"

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlapFilterCallback;
class btCollisionShape;
class btRigidBody;
class btMotionState;
class btTypedConstraint;

// Three rows of a row-vector 4 x 4 transform: row r holds its column r, so
// x' = row0 . (x, y, z, 1). Float and double forms share the storage; which
// one is live follows the double-precision matrix flag.
union Matrix4x3T {
  float f[3][4];
  double d[3][4];
};

// What a node tests in its flag word. maskArray (maskCount words) covers the
// node and everything below it; null when the one mask word suffices.
struct ModelChangeCheck {
  uint32_t* maskArray;
  int maskCount;
  uint32_t mask;
};
// A node's check record and the word of the model's change-flag block it tests.
struct ModelChangeRef {
  ModelChangeCheck* check;
  uint32_t* flags;
};

// Visibility, colour scales and opacity of a frame or mesh, its own or
// combined with everything above it.
struct ModelDrawMaterial {
  uint8_t visible;
  uint8_t colorScaleUse;
  float colorScale[16];  // diffuse, ambient, specular, emissive; each r, g, b, a
  float opacity;
};

struct ModelBaseMesh;
struct ModelBaseFrame;
struct ModelBaseMaterial;

struct ModelShapeDelta {
  int32_t vertex;
  float position[3];
  float normal[3];
};
struct ModelShapeTarget {
  ModelBaseMesh* mesh;
  int vertexCount;
  ModelShapeDelta* deltas;
};
struct ModelBaseShape {
  int targetCount;
  ModelShapeTarget* targets;
  void* data;  // owned
};

struct ModelBaseFrame {
  float boundsMin[3];
  float boundsMax[3];
  int noCulling;
  int meshCount;
  ModelBaseMesh* firstMesh;
  int skinBoneCount;
  int positionStride;
  void* positions;
  float* normals;  // normal, tangent, binormal per record
  int normalsOwned;
  int shapeCount;
};

struct ModelBaseMaterial {
  int shading;  // 0 normal, 1 toon, 2 second toon, 3..8 further kinds
  int normalMapLayers;
  int normalMapTexture;
  int sphereMapTexture;  // -1 none
};

struct ModelBaseTexture {
  int alpha;
  int graph;
  int imageMissing;
  int secondGraphUse;
  int secondGraph;
  int secondAlpha;
  void* ownedBlocks[2];
};

struct ModelBaseTriangleList {
  ModelBaseMesh* mesh;
  uint16_t vertexType;  // 0 rigid, 1 four-bone, 2 eight-bone, 3 free-bone on the CPU
  uint16_t skinVertexStride;
  uint16_t fixedVertexStride;
  int vertexCount;
  int maxBonesPerVertex;
  int boneCount;
  int* boneTable;
  int* vertexIndices;
  uint8_t vertexIndicesOwned;
  void* fixedVertices;
  void* outlineVertices;
  void* sources;
  uint8_t sourcesOwned;
  uint16_t indexCount;
  uint16_t* indices;
  uint16_t outlineIndexCount;
  uint16_t* outlineIndices;
  int packCopies;
  void* bufferRecord;
  int firstVertex;
  int firstIndex;
  int firstOutlineIndex;
  uint8_t skinned;    // skinned on the CPU since the current mesh draw began
  void* skinnedCopy;  // the CPU-skinned vertices, owned
};

struct ModelBaseMesh {
  ModelBaseFrame* frame;
  ModelBaseMaterial* material;
  int useVertexDiffuse;
  int useVertexSpecular;
  int vertexAlphaBelowOpaque;
  int triangleListCount;
  ModelBaseTriangleList* firstTriangleList;
  uint8_t cullMode;
  uint8_t hasShapes;
  uint8_t drawLast;
  int texCoordCount;
  int vertexCount;
  int vertexStride;
  void* vertices;
  uint8_t verticesOwned;
};

// An entry of the base's further table: two owned blocks.
struct ModelBaseExtra {
  void* blocks[2];
};

// A block of the base's chain: the chain's link comes first, the data after it.
struct ModelOwnedBlock {
  ModelOwnedBlock* next;
};

struct Model;

struct ModelBase {
  HandleHeader header;
  int instanceCount;
  Model* firstInstance;
  Model* lastInstance;
  int packDraw;  // lists drawn as copies for many instances; no culling
  int packMatricesPerInstance;
  int sortByMaterial;
  int referenceCount;
  int frameCount;
  ModelBaseFrame* frames;
  ModelBaseMaterial* materials;
  int materialCount;
  int textureCount;
  ModelBaseTexture* textures;
  int texturesOwned;
  int meshCount;
  ModelBaseMesh* meshes;
  int packFrameIndexOffset;
  int shapeCount;
  ModelBaseShape* shapes;
  int rigidBodyCount;
  int jointCount;
  int triangleListCount;
  ModelBaseTriangleList* triangleLists;
  // The running backend's vertex buffers, by skin kind, normal-map flag and
  // texture-coordinate set count.
  int bufferRecordCount;
  int buffersSetUp;
  int bufferCounts[3][2][9];
  void* bufferFirst[3][2][9];
  void* bufferLast[3][2][9];
  int lastSetupKeep;
  void* mainData;
  int mainDataSizes[9];
  int extraCount;
  ModelBaseExtra* extras;
  ModelOwnedBlock* ownedChain;
  void* ownedBlock;
};

struct ModelFrame;
struct ModelMesh;

// Per-node data the deletion releases: four reference-mesh blocks (by the
// transform and position-only flags) and a collision block.
struct ModelCollisionCell {
  ModelCollisionCell* next;
};
struct ModelCollisionInfo {
  ModelCollisionCell* cells;
};
struct ModelNodeReferences {
  void* referenceMesh[4];
  uint8_t referencePresent[4];
  ModelCollisionInfo* collision;
};

struct ModelShapeState {
  ModelBaseShape* shape;
  int rateKind;  // 0 rate plus animation, 1 rate alone
  float rate;
};

struct ModelFrame {
  Model* model;
  ModelBaseFrame* baseFrame;
  ModelFrame* parent;
  ModelFrame* firstChild;
  ModelFrame* nextSibling;
  ModelChangeRef matrixChange;
  Matrix4x3T localToWorld;
  uint8_t floatCopyValid;
  float worldMatrix[4][4];
  int textureTransformUse;
  float textureTransform[4][4];  // the identity for a frame as made: a scaled layer scales it
  Matrix4x3T** boneMatrices;
  ModelMesh* firstMesh;
  ModelShapeState* shapes;
  uint8_t shapeChanged;
  ModelChangeRef drawMaterialChange;
  ModelDrawMaterial own;
  ModelDrawMaterial effective;
  uint8_t semiTransKnown;
  ModelNodeReferences references;
};

struct ModelMaterial {
  ModelBaseMaterial* baseMaterial;
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
  float extra[4];
  int textureLayers;
  int firstLayerTexture;
  int secondLayerTexture;
  int layerBlend;
  int specularMapLayers;
  int specularMapTexture;
  int diffuseRampTexture;
  int specularRampTexture;
  int sphereMapTexture;  // -1 none
  int diffuseRampBlend;
  int specularRampBlend;
  int sphereMapBlend;
  float outlineWidth;
  float outlineMinWidth;
  float outlineColor[4];
  int alphaTest;
  int alphaFunc;
  int alphaRef;
  int blendMode;
  int blendParam;
  int addColor[3];
};

struct ModelTexture {
  ModelBaseTexture* baseTexture;
  int replacementSemiTrans;
  int replacementUse;
  int replacementGraph;
  int keepBaseForSphereMap;
  int userGraphUse;
  int userGraph;
  int userSemiTrans;
  int addressU;
  int addressV;
  float scaleU;
  float scaleV;
  int filter;  // 0 point, 1 linear, 2 anisotropic
  void* replacementBlocks[6];
};

struct ModelTriangleList {
  ModelFrame* frame;
  void* sources;
  // The instance's own copies for shape meshes: positions of a free-bone
  // list (three floats a vertex), or a vertex buffer for the other kinds.
  float* shapePositions;
  void* vertexBuffer;
};

struct ModelMesh {
  ModelFrame* frame;
  ModelBaseMesh* baseMesh;
  ModelMaterial* material;
  ModelChangeRef drawMaterialChange;
  ModelDrawMaterial own;
  ModelDrawMaterial effective;
  uint8_t semiTransKnown;
  uint8_t semiTrans;
  float* deformedVertices;  // position and normal per base-mesh vertex
  ModelTriangleList* firstTriangleList;
  int blendModeOverride;  // -1: the material's
  int blendParamOverride;
  ModelNodeReferences references;
};

// An attached animation: the frames it moves.
struct ModelAnimation {
  int frameCount;
  int* frameIndices;  // into the model's frame array
};
struct ModelAttachSlot {
  uint8_t used;
  ModelAnimation* animation;
  float blendRate;
  const float* shapeRates;  // per-frame entries: a rate per shape of the frame
  uint8_t shapesExcluded;   // a slot's: its animation leaves shape rates alone
};

// The rigid bodies and joints of a model's physics. A non-zero skip flag
// means the record's objects are not the model's to release.
struct ModelRigidBody {
  int skip;
  btCollisionShape* shape;  // the record's own object
  btRigidBody* body;  // both owned by the world
  btMotionState* motionState;
};
struct ModelJoint {
  int skip;
  btTypedConstraint* constraint;  // owned by the world
};

// The Bullet objects of a model's world: the four it was built from, the
// world itself (which holds the constraints and collision objects) and one
// further object deleted first.
struct ModelPhysicsBlock {
  btCollisionConfiguration* configuration;
  btDispatcher* dispatcher;
  btBroadphaseInterface* broadphase;
  btConstraintSolver* solver;
  btDynamicsWorld* world;
  btOverlapFilterCallback* filter;
};

struct Model {
  HandleHeader header;
  void* ownedBlock;
  Model* nextInstance;
  Model* previousInstance;
  int baseHandle;
  ModelBase* base;
  uint32_t* changeFlags;  // bit 0 of the first byte: everything changed
  int changeFlagsSize;
  uint8_t matricesCurrent;
  ModelFrame* frames;
  Matrix4x3T* skinMatrices;
  int packInstanceCount;
  float (*packMatrices)[3][4];
  uint8_t shapesChanged;
  uint8_t shapesOff;
  ModelRigidBody* rigidBodies;
  ModelJoint* joints;
  ModelTriangleList* triangleLists;
  ModelMesh* meshes;
  ModelTexture* textures;
  int texturesOwned;
  ModelNodeReferences references;
  int attachedCount;
  int attachCapacity;
  ModelAttachSlot* attachSlots;
  ModelAttachSlot* frameAttach;  // attachCapacity entries per frame
  uint8_t animationChanged;
  ModelDrawMaterial own;
  uint8_t premultipliedAlpha;
  int mainPassOff;
  int outlineOff;
  int depthTest;
  int depthWrite;
  int depthFunc;
  int depthBias;
  uint8_t wireframe;
  int maxAnisotropy;
  ModelPhysicsBlock physics;
};

// The layer's globals.
struct ModelLayerState {
  unsigned char started;  // set by MDL_StartUp, cleared by MDL_ShutDown
  void* meshWork;         // three pointer lists of meshWorkCapacity entries
  int meshWorkCapacity;
  int whiteGraph = -1;  // the no-texture graphs, -1 when absent
  int blackGraph = -1;
  int toonTexture = -1;       // the default toon ramp (-1)
  int gradationTexture = -1;  // the gradation (-2)
  Model* pendingDraw;    // a model whose drawing was deferred, or null
  int savedAddColor[3];
  int fixedFunctionWorld;
  // The library's double-precision matrix flag: matrices are read as double
  // when set. Nothing in the system sets it.
  int doubleMatrices;
};
extern ModelLayerState ModelLayer;

// The Model or ModelBase record of a handle, its pending load finished
// first; null for anything but a live handle of the type.
Model* MDL_LookupModel(int handle);
ModelBase* MDL_LookupModelBase(int handle);
// The Model record without finishing a pending load; null for anything but a
// live Model handle.
Model* MDL_LookupModelNoWait(int handle);
// 1 while the handle has an asynchronous load pending.
int MDL_LoadPending(const HandleHeader* header);

// 1 when the node's bits are set in its flag word.
int ChangeFlags_Test(const ModelChangeRef* node);
// Clears the node's bits (with a mask array: the node's and those below it).
void ChangeFlags_Clear(const ModelChangeRef* node);
// Sets them, unless the node's own bits are set already.
void ChangeFlags_Set(const ModelChangeRef* node);
